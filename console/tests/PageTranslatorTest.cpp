/*
 * Tests PageTranslator, which reads a page under a root directory and turns it into script text.
 * Literal text becomes Response.Write calls, "<% %>" blocks pass through as code and "<%= %>"
 * expressions are written out. Macros, request tags and includes are expanded on the way. Each
 * test gets a fresh temporary site with the default skin folder, and the fixture sets root, skin
 * and script file once. TranslatePage then reads the page and GetScriptText returns the script.
 * ApplyReplacements applies the same tag and macro replacements to output text.
 */
#include "PageTranslator.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PageTranslatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/translator-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The root is a "site" folder inside the temporary directory, so the path tests can place
        // a file just outside it. TearDown removes the parent.
        m_root = fs::path(pattern) / "site";
        fs::create_directories(m_root / "skins/default");
        m_translator.SetRootDir(m_root.string());
        m_translator.SetSkinDir("/skins/default/");
        m_translator.SetScriptFile("/page.plp");
    }
    void TearDown() override { fs::remove_all(m_root.parent_path()); }

    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_root / name, std::ios::binary) << text;
    }
    std::string Translate(const std::string& page)
    {
        Write("page.plp", page);
        // Every page given to Translate must translate, so failure is checked here rather than in
        // each test.
        EXPECT_TRUE(m_translator.TranslatePage());
        return m_translator.GetScriptText();
    }

    fs::path m_root;
    PageTranslator m_translator;
};

TEST_F(PageTranslatorTest, GeneratesTheScriptForEachKindOfLine)
{
    struct Case
    {
        const char* page;
        const char* script;
    };
    // A "\n" line end becomes "& vbLf" and a lone "\r" becomes vbCrLf. A "\r\n" counts as a single
    // line end. Quotes are doubled. Two writes on a line are joined with " : ". A line ending in
    // an expression gets no trailing vbLf, and empty lines stay empty lines.
    const Case cases[] = {
        {"", ""},
        {"\n\n", "\n\n"},
        {"Hello <%= name %> world\n", "Response.Write ( \"Hello \" &  name  & \" world\" & vbLf )\n"},
        {"<% x = 1 %>\n", " x = 1 \n"},
        {"say \"hi\"\r\n", "Response.Write ( \"say \"\"hi\"\"\" & vbLf )\n"},
        {"<%= a %><%= b %>\n", "Response.Write (  a  ) : Response.Write (  b  )\n"},
        // The expression marker wins, so the code block before it is written out as text.
        {"<% a %> b <%= c %>\n", "Response.Write ( \"<% a %> b \" &  c  )\n"},
        // An unclosed expression loses its marker; its text is written out.
        {"x <%= y\n", "Response.Write ( \"x \" & \" y\" & vbLf )\n"},
        // An unclosed "<%" makes the rest of the file code.
        {"<%\nIf a Then\n%>yes\n", "\nIf a Then\nResponse.Write ( \"yes\" & vbLf )\n"},
        {"a\rb\n", "Response.Write ( \"a\" & vbCrLf & \"b\" & vbLf )\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(Translate(c.page), c.script);
    }
}

TEST_F(PageTranslatorTest, MacrosAreEscapedInTheScriptAndPlainInTheOutput)
{
    // The macro also replaces TITLE on the line before its definition. The #define line and the
    // text after it become an empty line. In the script the macro value's quotes are doubled;
    // ApplyReplacements with EscapeValues::No leaves them as they are.
    std::string script = Translate("<b>TITLE</b>\n<!-- #define TITLE = Say \"Hi\" --> dropped text\n");
    EXPECT_EQ(script, "Response.Write ( \"<b>Say \"\"Hi\"\"</b>\" & vbLf )\n\n");
    EXPECT_EQ(m_translator.ApplyReplacements("<h1>TITLE</h1>", EscapeValues::No), "<h1>Say \"Hi\"</h1>");

    // A definition without "=" and a value yields an error message that names the macro.
    std::string bad = Translate("<!-- #define NOVALUE -->\n");
    EXPECT_NE(bad.find("Error in macro definition"), std::string::npos) << bad;
    EXPECT_NE(bad.find("NOVALUE"), std::string::npos) << bad;
}

TEST_F(PageTranslatorTest, TagsDependOnScriptFileSkinAndBrowser)
{
    // <!SCRIPT_PATH> is the folder of the script, "/admin" here and empty for "/index.plp".
    m_translator.SetScriptFile("/admin/users.plp");
    const char* text = "<!SCRIPT_NAME>|<!SCRIPT_PATH>|<images>|<ieonly>x</ieonly>";
    EXPECT_EQ(m_translator.ApplyReplacements(text, EscapeValues::No),
              "/admin/users.plp|/admin|/skins/default//images/|x");
    m_translator.SetIsIE(true);
    m_translator.SetScriptFile("/index.plp");
    EXPECT_EQ(m_translator.ApplyReplacements(text, EscapeValues::No),
              "/index.plp||/skins/default//images/|<!-- IE Only Code x -->");
}

TEST_F(PageTranslatorTest, IncludesReadSkinFilesAndReportMissingOnes)
{
    // <skinpath> inside an include file name resolves to the skin folder. The start marker shows
    // the name as written and the end marker the resolved path. A missing include writes an error
    // in its place. <skinpath> in plain text is left as it is.
    Write("skins/default/menu.inc", "<% m = 1 %>menu\n");
    std::string script = Translate("<!-- #include file=\"<skinpath>menu.inc\" -->\n"
                                   "<!-- #include file=\"gone.inc\" -->\nafter <skinpath>\n");
    EXPECT_EQ(script,
              "Response.Write ( \"<!-- Start of include: <skinpath>menu.inc -->\" & vbLf ) : "
              " m = 1  : Response.Write ( \"menu\" & vbLf )\n"
              "Response.Write ( \"<!-- End of include: /skins/default/menu.inc -->\" & vbLf )\n"
              "Response.Write ( \"<!-- Start of include: gone.inc -->\" & vbLf & \"<B><font color=red>"
              "ERROR: Could Not find gone.inc</font></b>>\" & vbLf & \"<!-- End of include: gone.inc -->\" "
              "& vbLf )\n"
              "Response.Write ( \"after <skinpath>\" & vbLf )\n");
}

// Each of the `times` lines holds a code block, some text and an include of name, so expansion
// multiplies by `times` per level.
std::string IncludeLines(const std::string& name, int times)
{
    std::string lines;
    for (int i = 0; i < times; ++i)
        lines += "<% x = 1 %>leaf<!-- #include file=\"" + name + "\" -->\n";
    return lines;
}

// Pages whose includes would recurse or multiply are answered with the reason and none of their code.
TEST_F(PageTranslatorTest, IncludeExpansionIsBounded)
{
    struct Case
    {
        const char* name;
        std::function<void()> files; // the files the page includes
        std::string page;
        const char* reason;
    };
    // A self-include recurses past 16 levels. Ten includes per level from a.inc to f.inc reach 100
    // files by b.inc and 10^6 by f.inc, well over 1000. big.inc is just over 1 MiB, so eight
    // copies exceed 8 MiB against a 4 MiB limit.
    const Case cases[] = {
        {"file including itself", [] {}, "x<!-- #include file=\"page.plp\" -->\n",
         "nest deeper than 16 levels at page.plp"},
        {"two self-includes", [] {}, IncludeLines("page.plp", 2), "nest deeper than 16 levels"},
        {"fan-out of ten over six levels",
         [&] {
             for (char level = 'a'; level < 'f'; ++level)
                 Write(std::string(1, level) + ".inc", IncludeLines(std::string(1, level + 1) + ".inc", 10));
             Write("f.inc", "leaf\n");
         },
         IncludeLines("a.inc", 10), "includes more than 1000 files"},
        {"large file included eight times", [&] { Write("big.inc", std::string(1 << 20, 'y') + "\n"); },
         IncludeLines("big.inc", 8), "grows beyond 4 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.files();
        std::string script = Translate(c.page);
        EXPECT_NE(script.find("ERROR: The page /page.plp was not run: "), std::string::npos)
            << script.substr(0, 300);
        EXPECT_NE(script.find(c.reason), std::string::npos) << script.substr(0, 300);
        // No code of the refused page remains, and the whole script is just the short error text.
        EXPECT_EQ(script.find("x = 1"), std::string::npos);
        EXPECT_LT(script.size(), 1000u);
    }

    // Sixteen levels of includes are still a page.
    for (int level = 1; level < 16; ++level)
        Write("n" + std::to_string(level) + ".inc",
              "<!-- #include file=\"n" + std::to_string(level + 1) + ".inc\" -->\n");
    Write("n16.inc", "<% deepest = 1 %>\n");
    std::string script = Translate("<!-- #include file=\"n1.inc\" -->\n");
    EXPECT_EQ(script.find("ERROR"), std::string::npos);
    EXPECT_NE(script.find("deepest = 1"), std::string::npos);
}

TEST_F(PageTranslatorTest, PagesOutsideTheRootOrMissingFail)
{
    // secret.plp sits in the parent, outside the root, and link.plp inside the root is a symlink
    // to it. A missing file, ".." in either slash style, and the symlink all fail.
    std::ofstream(m_root.parent_path() / "secret.plp") << "secret\n";
    fs::create_symlink(m_root.parent_path() / "secret.plp", m_root / "link.plp");
    for (const char* file : {"/missing.plp", "/../secret.plp", "\\..\\secret.plp", "/link.plp"}) {
        SCOPED_TRACE(file);
        m_translator.SetScriptFile(file);
        EXPECT_FALSE(m_translator.TranslatePage());
    }
    // An include that climbs out of the root does not stop the page from translating, but secret's
    // text must not appear in the script.
    Write("inc.plp", "<!-- #include file=\"../secret.plp\" -->\n");
    m_translator.SetScriptFile("/inc.plp");
    ASSERT_TRUE(m_translator.TranslatePage());
    EXPECT_EQ(m_translator.GetScriptText().find("secret\""), std::string::npos);
}

} // namespace
