#pragma once

#include "FileStamp.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class EscapeValues
{
    No,
    Yes,
};

// Turns a console page (".plp"/".plw") and the files it includes into one VBScript program whose
// run writes the page: literal text becomes Response.Write calls, "<% %>" code is copied and
// "<%= %>" expressions are written out. Tags and macros are replaced afterwards.
class PageTranslator
{
public:
    void SetRootDir(const std::string& root) { m_rootDir = root; }
    void SetScriptFile(const std::string& file) { m_scriptFile = file; }
    // Also sets the image folder (the skin folder followed by "/images/").
    void SetSkinDir(const std::string& skin);
    void SetIsIE(bool isIE) { m_isIE = isIE; }

    const std::string& GetScriptFile() const { return m_scriptFile; }

    // Builds the script text for the script file; false when the page is missing or outside the root.
    // A page whose includes nest too deep or grow too large becomes a script that only shows why.
    bool TranslatePage();
    const std::string& GetScriptText() const { return m_scriptText; }
    // The page and every include it looked for, found or not, as they were before being read.
    const std::vector<FileStamp>& GetFilesRead() const { return m_filesRead; }

    // Replaces the page tags and the macros in a text. Escaped values stay valid inside the
    // string literals of the script; the page output gets them as they are.
    std::string ApplyReplacements(std::string_view text, EscapeValues escape) const;

private:
    bool TranslateFile(const std::string& name, int depth);
    void TranslateInclude(std::string name, int depth);
    void AppendLiteral(std::string_view text);
    void AppendExpression(std::string_view text);
    void AppendCode(std::string_view text);

    std::string m_rootDir;
    std::string m_scriptFile;
    std::string m_skinDir;
    std::string m_imageDir;
    bool m_isIE = false;
    std::string m_scriptText;
    std::map<std::string, std::string> m_macros;
    std::vector<FileStamp> m_filesRead;
    size_t m_includes = 0;
    std::string m_limitError; // set when a bound on the includes stopped the translation
};
