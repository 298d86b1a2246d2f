/*
 * Turns a page file and its nested includes into one VBScript program. Literal text becomes
 * Response.Write calls with escaped strings, "<%=" expressions become writes of their value, code
 * between "<%" and "%>" is copied as it is, and "#define" comments fill the macro table.
 * TranslatePage resets the state and walks the page through TranslateFile, which recurses through
 * TranslateInclude, then tidies the generated text and applies the replacements. Each file read is
 * stamped in m_filesRead so that a cached result can later be found stale. When a depth, size or
 * include-count limit is hit, the whole program is replaced by one error message.
 */
#include "PageTranslator.h"

#include "HttpText.h"
#include "WebRoot.h"

#include <fstream>
#include <sstream>

namespace {

// Includes may nest this deep. A file including itself would otherwise recurse without end, and two
// such includes in one file double the page at every level.
constexpr int kMaxIncludeDepth = 16;
// What a page may grow to with all its includes: the console's own pages stay far below either.
constexpr size_t kMaxScriptText = 4 << 20;
// Counted over the whole page, not per level.
constexpr size_t kMaxIncludes = 1000;
// The longest piece of a file handled at once.
constexpr size_t kMaxPiece = 4095;

constexpr std::string_view kInclude = "<!-- #include";
constexpr std::string_view kDefine = "<!-- #define ";
constexpr std::string_view kExpression = "<%=";
constexpr std::string_view kCodeStart = "<%";
constexpr std::string_view kCodeEnd = "%>";
constexpr std::string_view kCommentEnd = "-->";

// Makes text safe inside a VBScript string literal.
std::string Escape(std::string_view text)
{
    // Quotes are doubled first, so the quotes added around vbLf and vbCrLf are not doubled. For
    // example, 'say "hi"' plus LF gives 'say ""hi""" & vbLf & "'.
    std::string escaped = http::ReplaceAll(text, "\"", "\"\"");
    escaped = http::ReplaceAll(escaped, "\n", "\" & vbLf & \"");
    // A CR left on its own after ReadText folded CR LF is written as a full CR LF.
    return http::ReplaceAll(escaped, "\r", "\" & vbCrLf & \"");
}

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    // Pages are read as text: CR LF counts as one line end.
    text = http::ReplaceAll(content.str(), "\r\n", "\n");
    return true;
}

std::string HtmlText(std::string_view text)
{
    // The ampersand goes first, so the entities made for < and > are not escaped again.
    std::string escaped = http::ReplaceAll(text, "&", "&amp;");
    escaped = http::ReplaceAll(escaped, "<", "&lt;");
    return http::ReplaceAll(escaped, ">", "&gt;");
}

} // namespace

void PageTranslator::SetSkinDir(const std::string& skin)
{
    m_skinDir = skin;
    // An "<images>" tag later becomes this directory.
    m_imageDir = skin + "/images/";
}

bool PageTranslator::TranslatePage()
{
    m_scriptText.clear();
    m_filesRead.clear();
    m_limitError.clear();
    m_includes = 0;
    // A failure without a limit error, such as a missing top file, returns false. A limit error
    // instead gives true with a program that only shows the error.
    if (!TranslateFile(m_scriptFile, 0) && m_limitError.empty())
        return false;
    if (!m_limitError.empty()) {
        // None of the page runs: a part of it could be a form handler cut short, or run many times.
        m_scriptText.clear();
        // The macros are cleared so that none of them change the error text.
        m_macros.clear();
        AppendLiteral("<B><font color=red>ERROR: The page " + HtmlText(m_scriptFile) +
                      " was not run: " + m_limitError + "</font></b>\n");
        m_scriptText += "\n";
    }

    // Tidy the generated program: drop empty writes and stray separators and join adjacent writes.
    std::string text = http::ReplaceAll(m_scriptText, "Response.Write ( \"\" & vbLf & \"\" )", "");
    text = http::ReplaceAll(text, " :  : ", " : ");
    // Run twice because one pass does not search replaced text. For example, " :  :  : " becomes "
    // :  : " and then " : ".
    text = http::ReplaceAll(text, " :  : ", " : ");
    text = http::ReplaceAll(text, " : \n", "\n");
    text = http::ReplaceAll(text, "\n : ", "\n");
    text = http::ReplaceAll(text, " & vbLf & \"\"", " & vbLf");
    // Joins writes on one line. For example, 'Response.Write ( "a" ) : Response.Write ( "b" )'
    // becomes 'Response.Write ( "a" & "b" )'.
    text = http::ReplaceAll(text, "\" ) : Response.Write ( ", "\" & ");
    text = http::ReplaceAll(text, " ) : Response.Write ( \"", " & \"");
    // Macro values are escaped because they may land inside string literals of the program.
    m_scriptText = ApplyReplacements(text, EscapeValues::Yes);
    return true;
}

bool PageTranslator::TranslateFile(const std::string& name, int depth)
{
    // Depth counts the nesting, with the top page at 0.
    if (depth > kMaxIncludeDepth) {
        m_limitError = "its includes nest deeper than " + std::to_string(kMaxIncludeDepth) + " levels at " +
                       HtmlText(name) + " (does a file include itself?)";
        return false;
    }
    // The top page is not counted as an include.
    if (depth > 0 && ++m_includes > kMaxIncludes) {
        m_limitError = "it includes more than " + std::to_string(kMaxIncludes) + " files (stopped at " +
                       HtmlText(name) + ")";
        return false;
    }
    // Stamped before reading: a change made while it is read shows at the next look.
    m_filesRead.push_back(FileStamp::Of(http::ReplaceAll(m_rootDir + "/" + name, "\\", "/")));
    std::string text;
    std::optional<std::string> path = webroot::ResolveInsideRoot(m_rootDir, name);
    // A file that cannot be resolved inside the root or read puts error text in the output and
    // returns false. An including file carries on.
    if (!path || !ReadText(*path, text)) {
        AppendLiteral("<B><font color=red>ERROR: Could Not find " + name + "</font></b>>\n");
        return false;
    }

    bool codeMode = false;
    size_t pieceStart = 0;
    while (pieceStart < text.size()) {
        // The size is checked before each piece, so a page stops at the first piece found past the
        // limit.
        if (m_scriptText.size() > kMaxScriptText) {
            m_limitError = "with its includes it grows beyond " + std::to_string(kMaxScriptText >> 20) +
                           " MiB (stopped in " + HtmlText(name) + ")";
            return false;
        }
        // A piece ends after a line end or after 4095 characters.
        size_t lineEnd = text.find('\n', pieceStart);
        size_t pieceEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        if (pieceEnd - pieceStart > kMaxPiece)
            pieceEnd = pieceStart + kMaxPiece;
        std::string_view current(text.data() + pieceStart, pieceEnd - pieceStart);
        pieceStart = pieceEnd;

        while (!current.empty()) {
            // Code mode lasts across pieces and lines until "%>" is found.
            if (codeMode) {
                size_t end = current.find(kCodeEnd);
                if (end == std::string_view::npos) {
                    AppendCode(current);
                    current = {};
                } else {
                    AppendCode(current.substr(0, end));
                    current.remove_prefix(end + kCodeEnd.size());
                    codeMode = false;
                }
                continue;
            }

            // The first kind of marker present anywhere wins, even when a later kind stands earlier.
            auto takeMarker = [&](std::string_view marker) {
                size_t at = current.find(marker);
                if (at == std::string_view::npos)
                    return false;
                if (at > 0)
                    AppendLiteral(current.substr(0, at));
                current.remove_prefix(at + marker.size());
                return true;
            };

            if (takeMarker(kInclude)) {
                size_t end = current.find(kCommentEnd);
                // Without "-->" in this piece, the rest of the piece, with the marker already
                // dropped, is read again as ordinary text.
                if (end == std::string_view::npos)
                    continue;
                std::string include(current.substr(0, end));
                current.remove_prefix(end + kCommentEnd.size());
                TranslateInclude(include, depth);
                // Limit errors end the whole chain of files, while a missing include does not.
                if (!m_limitError.empty())
                    return false;
            } else if (takeMarker(kDefine)) {
                size_t end = current.find(kCommentEnd);
                if (end == std::string_view::npos)
                    continue;
                current = current.substr(0, end); // text after the definition is dropped
                size_t equals = current.find('=');
                if (equals != std::string_view::npos) {
                    // For example, "<!-- #define NAME = value -->" stores "value" under "NAME".
                    // Every "NAME" in the generated text is later replaced.
                    m_macros[http::Trim(current.substr(0, equals))] = http::Trim(current.substr(equals + 1));
                    current = {};
                } else {
                    AppendLiteral("<B><font color=red>Error in macro definition");
                    AppendLiteral(current);
                    AppendLiteral("</font></b>");
                }
            } else if (takeMarker(kExpression)) {
                size_t end = current.find(kCodeEnd);
                if (end == std::string_view::npos)
                    continue;
                AppendExpression(current.substr(0, end));
                current.remove_prefix(end + kCodeEnd.size());
            } else if (takeMarker(kCodeStart)) {
                // The rest of the piece is handled in code mode on the next pass.
                codeMode = true;
            } else {
                AppendLiteral(current);
                current = {};
            }
        }
        // Outside code, each piece ends its generated statements with a line end. Inside code, the
        // code's own line end passes through AppendCode.
        if (!codeMode)
            m_scriptText += "\n";
    }
    return true;
}

void PageTranslator::TranslateInclude(std::string name, int depth)
{
    name = http::ReplaceAll(name, "#include", "");
    name = http::ReplaceAll(name, "file=\"", "");
    // For example, ' file="inc/a.inc" ' becomes "inc/a.inc".
    name = http::Trim(http::ReplaceAll(name, "\"", ""));
    AppendLiteral("<!-- Start of include: " + name + " -->\n");
    // The start comment shows the name before "<skinpath>" is replaced; the end comment shows it
    // after.
    name = http::ReplaceAll(name, "<skinpath>", m_skinDir);
    // A missing include shows its error text in the page; the including file goes on.
    TranslateFile(name, depth + 1);
    AppendLiteral("<!-- End of include: " + name + " -->\n");
}

void PageTranslator::AppendLiteral(std::string_view text)
{
    m_scriptText += "Response.Write ( \"";
    m_scriptText += Escape(text);
    // Each piece ends in a " : " separator, which the tidy steps in TranslatePage remove where it
    // is not needed.
    m_scriptText += "\" ) : ";
}

void PageTranslator::AppendExpression(std::string_view text)
{
    m_scriptText += "Response.Write ( ";
    m_scriptText += text;
    m_scriptText += " ) : ";
}

void PageTranslator::AppendCode(std::string_view text)
{
    m_scriptText += text;
    m_scriptText += " : ";
}

std::string PageTranslator::ApplyReplacements(std::string_view text, EscapeValues escape) const
{
    std::string result = http::ReplaceAll(text, "<!SCRIPT_NAME>", m_scriptFile);
    size_t slash = m_scriptFile.rfind('/');
    // The script path is everything before the last slash, and empty without one. For example,
    // "dir/page.x" gives "dir".
    std::string scriptPath = slash == std::string::npos ? std::string() : m_scriptFile.substr(0, slash);
    result = http::ReplaceAll(result, "<!SCRIPT_PATH>", scriptPath);
    // Macros are applied in the map's order, after the script name and path, so a macro value can
    // never contain those tags still to be replaced.
    for (const auto& [name, value] : m_macros)
        result = http::ReplaceAll(result, name, escape == EscapeValues::Yes ? Escape(value) : value);
    // For IE, the tagged content becomes an HTML comment; otherwise only the tags are removed.
    if (m_isIE) {
        result = http::ReplaceAll(result, "<ieonly>", "<!-- IE Only Code ");
        result = http::ReplaceAll(result, "</ieonly>", " -->");
    } else {
        result = http::ReplaceAll(result, "<ieonly>", "");
        result = http::ReplaceAll(result, "</ieonly>", "");
    }
    return http::ReplaceAll(result, "<images>", m_imageDir);
}
