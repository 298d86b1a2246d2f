// Asks before a form with a data-confirm text is sent (removing things, stopping the service).
// data-confirm-if="field=value" asks only when that field of the form holds that value.
document.addEventListener("submit", function (event) {
  var text = event.target.getAttribute("data-confirm");
  var condition = event.target.getAttribute("data-confirm-if");
  if (text && condition) {
    var parts = condition.split("=");
    var field = event.target.elements[parts[0]];
    if (!field || field.value !== parts[1]) {
      text = "";
    }
  }
  if (text && !window.confirm(text)) {
    event.preventDefault();
  }
});

// Pages that show state mark their parts with data-live; every 10 s those parts are fetched again
// and swapped in place, so the scroll position and anything typed into forms stay. A part that
// holds the focus waits for the next round. The pause choice lasts for the browser tab.
(function () {
  var kInterval = 10000;
  var kPausedKey = "pellion.updatesPaused";

  // True when the user changed a field of the part since it was drawn.
  function isEdited(part) {
    var fields = part.querySelectorAll("input, select, textarea");
    for (var i = 0; i < fields.length; i++) {
      var field = fields[i];
      if (field.type === "checkbox" || field.type === "radio") {
        if (field.checked !== field.defaultChecked) {
          return true;
        }
      } else if (field.tagName === "SELECT") {
        for (var j = 0; j < field.options.length; j++) {
          if (field.options[j].selected !== field.options[j].defaultSelected) {
            return true;
          }
        }
      } else if (field.type !== "hidden" && field.value !== field.defaultValue) {
        return true;
      }
    }
    return false;
  }

  function start() {
    var control = document.getElementById("live-control");
    if (!control || !document.querySelector("[data-live]") || !window.fetch || !window.DOMParser) {
      return;
    }
    var paused = window.sessionStorage && sessionStorage.getItem(kPausedKey) === "1";
    var button = document.createElement("button");
    button.type = "button";
    button.className = "small";
    var note = document.createElement("span");
    note.className = "muted";
    note.setAttribute("aria-live", "polite");
    control.appendChild(button);
    control.appendChild(note);

    function show() {
      button.textContent = paused ? "Resume updates" : "Pause updates";
      button.setAttribute("aria-pressed", paused ? "true" : "false");
      if (paused) {
        note.textContent = "Updates paused.";
      } else if (!note.textContent || note.textContent === "Updates paused.") {
        note.textContent = "Updates every 10 s.";
      }
    }

    button.addEventListener("click", function () {
      paused = !paused;
      if (window.sessionStorage) {
        sessionStorage.setItem(kPausedKey, paused ? "1" : "0");
      }
      show();
    });

    function refresh() {
      if (paused || document.hidden) {
        return;
      }
      fetch(window.location.href, { credentials: "same-origin", cache: "no-store" })
        .then(function (response) {
          if (!response.ok) {
            throw new Error(response.status);
          }
          return response.text();
        })
        .then(function (text) {
          var fresh = new DOMParser().parseFromString(text, "text/html");
          var parts = document.querySelectorAll("[data-live]");
          for (var i = 0; i < parts.length; i++) {
            var part = parts[i];
            if ((part.contains(document.activeElement) && document.activeElement !== document.body) || isEdited(part)) {
              continue;
            }
            var name = part.getAttribute("data-live");
            var replacement = fresh.querySelector('[data-live="' + name + '"]');
            if (replacement && replacement.innerHTML !== part.innerHTML) {
              part.innerHTML = replacement.innerHTML;
            }
          }
          var now = new Date();
          note.textContent = "Updated " + now.toLocaleTimeString() + ".";
        })
        .catch(function () {
          note.textContent = "The console did not answer; trying again in 10 s.";
        });
    }

    show();
    window.setInterval(refresh, kInterval);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
