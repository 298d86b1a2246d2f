// The API tokens of the account whose page this is: listed, made (the secret is shown once, here
// only) and revoked through the console's own API with this page's session. Changes carry the
// form token the console put into the page's form, as the API asks of a console session.
(function () {
  var section = document.getElementById("api-tokens");
  if (!section) {
    return;
  }
  var account = section.getAttribute("data-account");
  var base = "/api/v1/accounts/" + encodeURIComponent(account) + "/tokens";
  var list = section.querySelector("tbody");
  var made = section.querySelector(".token-made");
  var message = section.querySelector(".token-message");

  function formToken() {
    var field = document.querySelector("input[name=SessionToken]");
    return field ? field.value : "";
  }

  function call(method, url, body) {
    var options = { method: method, credentials: "same-origin", headers: { "X-Session-Token": formToken() } };
    if (body) {
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
    return fetch(url, options).then(function (response) {
      return response.text().then(function (text) {
        var data = text ? JSON.parse(text) : {};
        if (!response.ok) {
          var error = data.error || {};
          var fields = error.fields ? " " + Object.keys(error.fields).map(function (k) {
            return k + " " + error.fields[k];
          }).join("; ") : "";
          throw new Error((error.message || response.statusText) + fields);
        }
        return data;
      });
    });
  }

  function cell(row, text) {
    var td = document.createElement("td");
    td.textContent = text;
    row.appendChild(td);
    return td;
  }

  function show() {
    call("GET", base).then(function (data) {
      list.textContent = "";
      if (data.tokens.length === 0) {
        var empty = document.createElement("tr");
        cell(empty, "No tokens.").colSpan = 4;
        list.appendChild(empty);
      }
      data.tokens.forEach(function (token) {
        var row = document.createElement("tr");
        cell(row, token.name);
        cell(row, token.scope === "full" ? "Changes (with the account's rights)" : "Reads only");
        cell(row, token.created || "");
        var button = document.createElement("button");
        button.type = "button";
        button.className = "small";
        button.textContent = "Revoke";
        button.addEventListener("click", function () {
          if (!window.confirm("Revoke the token \"" + token.name + "\"? Scripts using it stop working at once.")) {
            return;
          }
          call("DELETE", base + "/" + encodeURIComponent(token.id)).then(show, report);
        });
        cell(row, "").appendChild(button);
        list.appendChild(row);
      });
    }, report);
  }

  function report(error) {
    message.textContent = error.message;
    message.hidden = false;
  }

  section.querySelector("form").addEventListener("submit", function (event) {
    event.preventDefault();
    message.hidden = true;
    var form = event.target;
    call("POST", base, { name: form.elements.tokenName.value, scope: form.elements.tokenScope.value })
      .then(function (token) {
        made.querySelector("code").textContent = token.token;
        made.hidden = false;
        form.reset();
        show();
      }, report);
  });
  show();
})();
