// The parts of the alert mail that come from what an administrator typed.
#include "MailMessage.h"

#include <gtest/gtest.h>

namespace {

// Each row gives the typed text, whether it parses, and the URL produced with "h" as the HELO
// domain. Missing ports become 25, or 465 for smtps. Blanks and a trailing slash are dropped, and
// a bracketed IPv6 address keeps its brackets. Other schemes, port 0 or above 65535, an empty
// port, a bare IPv6 address, a path and a user part are refused.
TEST(MailServer, ReadsNamesPortsAndSchemes)
{
    struct Row
    {
        const char* text;
        bool valid;
        const char* url;
    } rows[] = {
        {"mail.example.test", true, "smtp://mail.example.test:25/h"},
        {" mail:587 ", true, "smtp://mail:587/h"},
        {"smtp://mail:2525/", true, "smtp://mail:2525/h"},
        {"smtps://mail", true, "smtps://mail:465/h"},
        {"[::1]:26", true, "smtp://[::1]:26/h"},
        {"192.0.2.7", true, "smtp://192.0.2.7:25/h"},
        {"ftp://mail", false, ""},
        {"mail:0", false, ""},
        {"mail:70000", false, ""},
        {"mail:", false, ""},
        {"::1:25", false, ""},
        {"mail/path", false, ""},
        {"user@mail", false, ""},
        {"", false, ""},
    };
    for (const Row& row : rows) {
        // Names the row in any failure message, since all rows share one test.
        SCOPED_TRACE(row.text);
        auto server = mail::ParseMailServer(row.text);
        // ASSERT stops at the first row whose validity differs, so Url is only called on a parsed
        // server.
        ASSERT_EQ(server.has_value(), row.valid);
        if (server) {
            EXPECT_EQ(server->Url("h"), row.url);
        }
    }
}

TEST(MailAddress, RecipientListsRefuseAnythingThatCouldBreakAHeaderOrCommand)
{
    std::vector<std::string> to;
    std::string bad;
    // Blanks around entries and a trailing separator are accepted; the empty entry after the comma
    // is dropped.
    ASSERT_TRUE(mail::SplitRecipients(" ops@example.test; boss@example.test ,", to, bad));
    EXPECT_EQ(to, (std::vector<std::string>{"ops@example.test", "boss@example.test"}));

    for (const char* text :
         {"ops@example.test\r\nBcc: spy@example.test", "<ops@example.test>", "ops", "ops@", "@example.test",
          "o ps@example.test", "ops@exa mple.test", "\"o\"@example.test"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(mail::SplitRecipients(text, to, bad));
        EXPECT_FALSE(bad.empty());
    }
    // Only separators: FALSE with an empty bad, which Run reports as an empty DestinationAddress.
    EXPECT_FALSE(mail::SplitRecipients(" ; ", to, bad));
    EXPECT_TRUE(bad.empty()) << "an empty list names no bad entry";
}

TEST(MailSubject, FirstTextLineCutWithoutBreakingACharacter)
{
    // Blank lines are skipped and the first line with text is trimmed at both ends; a text with
    // only blanks gives the fallback.
    EXPECT_EQ(mail::SubjectOf("\n  \n  Disk full on SRV1  \nDetails", "fallback"), "Disk full on SRV1");
    EXPECT_EQ(mail::SubjectOf(" \r\n", "fallback"), "fallback");
    // Byte 200 is the second byte of the two-byte character that starts at byte 199.
    const std::string subject = mail::SubjectOf(std::string(199, 'a') + "\xC3\xA4" + "tail", "");
    // Cutting at 200 bytes would split the two-byte character, so the whole character goes and 199
    // bytes remain.
    EXPECT_EQ(subject, std::string(199, 'a'));
}

TEST(MailSubject, NonAsciiBecomesEncodedWords)
{
    EXPECT_EQ(mail::EncodeHeader("Plain subject"), "Plain subject");
    // Non-ASCII text becomes a single B-encoded word over the UTF-8 bytes; plain ASCII is left
    // untouched.
    EXPECT_EQ(mail::EncodeHeader("Dienst l\xC3\xA4uft nicht"), "=?UTF-8?B?RGllbnN0IGzDpHVmdCBuaWNodA==?=");
}

TEST(MailCompose, LineEndsBecomeCrlfAndHeadersComeFirst)
{
    mail::Envelope envelope{"alerts@example.test",
                            {"ops@example.test", "boss@example.test"},
                            "Alert",
                            "line one\nline two\r\nline three\rlast",
                            "srv"};
    // Time 0 gives the epoch date in the Date header, and "id1" and "srv" form the Message-ID.
    const std::string text = mail::Compose(envelope, 0, "id1");
    // LF, CRLF and a lone CR all become CRLF, and the last line gets a CRLF even without one in
    // the input. The headers come in a fixed order before the blank line.
    EXPECT_EQ(text, "Date: Thu, 1 Jan 1970 00:00:00 +0000\r\n"
                    "From: alerts@example.test\r\n"
                    "To: ops@example.test, boss@example.test\r\n"
                    "Subject: Alert\r\n"
                    "Message-ID: <id1@srv>\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=UTF-8\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n"
                    "\r\n"
                    "line one\r\nline two\r\nline three\r\nlast\r\n");
}

} // namespace
