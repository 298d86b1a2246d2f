// String functions. Positions and lengths count characters, not bytes; text comparison ignores
// letter case.
#include "Library.h"
#include "automation/SafeArray.h"

#include <algorithm>

namespace vbs::lib {

using namespace automation;

// Encodes one code point as UTF-8 in one to four bytes, chosen by its size: 0xE9 becomes C3 A9 and
// 0x20AC becomes E2 82 AC. The value is not range-checked here; Chr keeps it to 0..65535 and
// StringFn to 0..255 before calling.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the first UTF-8 sequence of s and returns 0 for an empty view. The lead byte decides how
// many continuation bytes follow: three from F0, two from E0, otherwise one. Each continuation
// byte adds six bits. If the view ends early, only the bytes present are used.
uint32_t FirstCodePoint(std::string_view s)
{
    if (s.empty())
        return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    // 0x3F >> extra keeps the payload bits of the lead byte. For C3 A9: extra is 1, the mask 0x1F
    // leaves 3, and (3 << 6) | 0x29 gives 0xE9.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra && i < static_cast<int>(s.size()); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

namespace {

// Letter case for ASCII and the Latin-1 letters (two-byte forms C3 80..C3 9E / C3 A0..C3 BE).
enum class LetterCase
{
    Lower,
    Upper
};

// Returns a copy with ASCII letters and the two-byte Latin-1 letters switched to the target case.
// Every change rewrites a byte in place, so the result always has the same byte length as s. Find,
// FindLast and Replace rely on this: they find offsets in a folded copy and use them on the
// original text.
std::string MapCase(std::string_view s, LetterCase to)
{
    const bool upper = to == LetterCase::Upper;
    std::string r(s);
    for (size_t i = 0; i < r.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(r[i]);
        if (c < 0x80) {
            if (upper && c >= 'a' && c <= 'z')
                r[i] = static_cast<char>(c - 32);
            else if (!upper && c >= 'A' && c <= 'Z')
                r[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < r.size()) {
            unsigned char d = static_cast<unsigned char>(r[i + 1]);
            // Upper and lower letters in this block differ only by 0x20 in the second byte, so C3
            // A9 becomes C3 89. One byte value in each range is left unchanged.
            if (upper && d >= 0xA0 && d <= 0xBE && d != 0xB7)
                r[i + 1] = static_cast<char>(d - 0x20);
            else if (!upper && d >= 0x80 && d <= 0x9E && d != 0x97)
                r[i + 1] = static_cast<char>(d + 0x20);
            // Steps over the second byte so it is never read again as a lead byte.
            ++i;
        }
    }
    return r;
}

// Binary mode searches hay directly. Text mode lowercases both sides first; lowercasing keeps byte
// lengths, so the offset found in the copy is valid in hay. Returns npos when there is no match.
size_t Find(std::string_view hay, std::string_view needle, size_t from, bool text)
{
    if (!text)
        return hay.find(needle, from);
    std::string h = MapCase(hay, LetterCase::Lower), n = MapCase(needle, LetterCase::Lower);
    return h.find(n, from);
}

// Works like Find but searches backwards, so any hit starts at or before 'before'.
size_t FindLast(std::string_view hay, std::string_view needle, size_t before, bool text)
{
    // last occurrence starting at or before 'before'
    if (!text)
        return hay.rfind(needle, before);
    std::string h = MapCase(hay, LetterCase::Lower), n = MapCase(needle, LetterCase::Lower);
    return h.rfind(n, before);
}

// Turns a byte offset into a character index. For ASCII-only text the two are equal; otherwise the
// UTF-8 characters before the offset are counted.
size_t CharIndexOf(bool ascii, std::string_view s, size_t byteOffset)
{
    return ascii ? byteOffset : Utf8Length(s.substr(0, byteOffset));
}

void Len(Vm&, Variant* a, int, Variant& r)
{
    // Deref reads through a by-reference argument. Null gives Null; any other value is measured in
    // characters, not bytes.
    const Variant& v = a[0].Deref();
    if (v.vt == VT_NULL) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    std::string_view s = Text(v, tmp);
    r = Variant(static_cast<int32_t>(CharCount(v, s)));
}

void Left(Vm&, Variant* a, int, Variant& r)
{
    // The count is checked before the Null test, so Left(Null, -1) raises an error while
    // Left(Null, 2) returns Null.
    int32_t n = ToLong(a[1]);
    if (n < 0)
        ThrowError(kErrInvalidCall);
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    r = MakeString(s.substr(0, Offset(AsciiText(a[0]), s, static_cast<size_t>(n))));
}

void Right(Vm&, Variant* a, int, Variant& r)
{
    int32_t n = ToLong(a[1]);
    if (n < 0)
        ThrowError(kErrInvalidCall);
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    bool ascii = AsciiText(a[0]);
    size_t len = CharCount(a[0], s);
    // Keeps the last n characters by skipping len - n of them. An n at or past the length keeps
    // everything, so Right("abc", 5) gives "abc".
    size_t skip = static_cast<size_t>(n) >= len ? 0 : len - static_cast<size_t>(n);
    r = MakeString(s.substr(Offset(ascii, s, skip)));
}

void Mid(Vm&, Variant* a, int argc, Variant& r)
{
    int32_t start = ToLong(a[1]);
    if (start < 1)
        ThrowError(kErrInvalidCall);
    // Start is one-based. A length of -1 stands for "to the end" and is kept when the third
    // argument is absent.
    int32_t length = -1;
    if (argc > 2 && !Missing(a[2])) {
        length = ToLong(a[2]);
        if (length < 0)
            ThrowError(kErrInvalidCall);
    }
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    bool ascii = AsciiText(a[0]);
    // For Mid("héllo", 2, 3), from is the byte offset after one character. rest is then cut after
    // three characters, giving "éll".
    size_t from = Offset(ascii, s, static_cast<size_t>(start - 1));
    std::string_view rest = s.substr(from);
    if (length >= 0)
        rest = rest.substr(0, Offset(ascii, rest, static_cast<size_t>(length)));
    r = MakeString(rest);
}

void InStr(Vm&, Variant* a, int argc, Variant& r)
{
    // InStr([start, ]string1, string2[, compare])
    int32_t start = 1;
    Variant* s1 = &a[0];
    Variant* s2 = &a[1];
    bool text = false;
    // With three or more arguments the first one is the start position, which must not be Null.
    // Only the four-argument form takes a compare mode.
    if (argc >= 3) {
        if (IsNull(a[0]))
            ThrowError(kErrInvalidNull);
        start = ToLong(a[0]);
        s1 = &a[1];
        s2 = &a[2];
        if (argc == 4)
            text = TextCompare(a[3]);
    }
    if (start < 1)
        ThrowError(kErrInvalidCall);
    if (IsNull(*s1) || IsNull(*s2)) {
        r = Variant::Null();
        return;
    }
    std::string t1, t2;
    std::string_view hay = Text(*s1, t1), needle = Text(*s2, t2);
    bool ascii = AsciiText(*s1);
    size_t len = CharCount(*s1, hay);
    // A start past the last character finds nothing, even when the needle is empty. An empty
    // needle otherwise returns start itself.
    if (static_cast<size_t>(start) > len) {
        r = Variant(int32_t(0));
        return;
    }
    if (needle.empty()) {
        r = Variant(start);
        return;
    }
    // For InStr(3, "abcabc", "bc"), the search begins at byte 2 and hits byte 4. CharIndexOf(4) +
    // 1 then returns 5.
    size_t pos = Find(hay, needle, Offset(ascii, hay, static_cast<size_t>(start - 1)), text);
    r = Variant(pos == std::string_view::npos ? 0 : static_cast<int32_t>(CharIndexOf(ascii, hay, pos) + 1));
}

void InStrRev(Vm&, Variant* a, int argc, Variant& r)
{
    // InStrRev(string1, string2[, start[, compare]])
    int32_t start = -1;
    if (argc > 2 && !Missing(a[2]))
        start = ToLong(a[2]);
    bool text = argc > 3 && TextCompare(a[3]);
    // Start defaults to -1, meaning the whole text. 0 and values below -1 are refused before the
    // Null check.
    if (start == 0 || start < -1)
        ThrowError(kErrInvalidCall);
    if (IsNull(a[0]) || IsNull(a[1])) {
        r = Variant::Null();
        return;
    }
    std::string t1, t2;
    std::string_view hay = Text(a[0], t1), needle = Text(a[1], t2);
    bool ascii = AsciiText(a[0]);
    size_t len = CharCount(a[0], hay);
    if (start == -1)
        start = static_cast<int32_t>(len);
    if (needle.empty()) {
        r = Variant(static_cast<size_t>(start) > len ? 0 : start);
        return;
    }
    if (static_cast<size_t>(start) > len) {
        r = Variant(int32_t(0));
        return;
    }
    // the match must end at or before character 'start'
    size_t endByte = Offset(ascii, hay, static_cast<size_t>(start));
    // For InStrRev("abcabc", "bc", 4), endByte is 4, so the needle can begin at byte 2 at the
    // latest. A needle longer than the bytes before endByte cannot fit, so the result is 0.
    if (needle.size() > endByte) {
        r = Variant(int32_t(0));
        return;
    }
    // The search runs only over hay[0, endByte), so a match may not run past character start. In
    // the example, rfind over "abca" finds byte 1, and the result is 2.
    size_t pos = FindLast(hay.substr(0, endByte), needle, endByte - needle.size(), text);
    r = Variant(pos == std::string_view::npos ? 0 : static_cast<int32_t>(CharIndexOf(ascii, hay, pos) + 1));
}

void LCase(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    r = MakeString(MapCase(Text(a[0], tmp), LetterCase::Lower));
}

void UCase(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    r = MakeString(MapCase(Text(a[0], tmp), LetterCase::Upper));
}

enum class TrimSides
{
    Both,
    Left,
    Right
};

// Removes only space characters from the chosen ends, not tabs or line breaks. Both sets left and
// right; each one-sided value clears the other flag.
void TrimImpl(Variant* a, Variant& r, TrimSides sides)
{
    const bool left = sides != TrimSides::Right, right = sides != TrimSides::Left;
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    while (left && !s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (right && !s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    r = MakeString(s);
}

void Trim(Vm&, Variant* a, int, Variant& r)
{
    TrimImpl(a, r, TrimSides::Both);
}
void LTrim(Vm&, Variant* a, int, Variant& r)
{
    TrimImpl(a, r, TrimSides::Left);
}
void RTrim(Vm&, Variant* a, int, Variant& r)
{
    TrimImpl(a, r, TrimSides::Right);
}

void Replace(Vm&, Variant* a, int argc, Variant& r)
{
    // Replace(expression, find, replacewith[, start[, count[, compare]]])
    if (IsNull(a[0]) || IsNull(a[1]) || IsNull(a[2]))
        ThrowError(kErrInvalidNull);
    // Unlike most functions in this file, a Null in any of the first three arguments is an error.
    // A count of -1 means every occurrence.
    int32_t start = argc > 3 && !Missing(a[3]) ? ToLong(a[3]) : 1;
    int32_t count = argc > 4 && !Missing(a[4]) ? ToLong(a[4]) : -1;
    bool text = argc > 5 && TextCompare(a[5]);
    if (start < 1 || count < -1)
        ThrowError(kErrInvalidCall);
    std::string t0, t1, t2;
    std::string_view s = Text(a[0], t0), find = Text(a[1], t1), with = Text(a[2], t2);
    bool ascii = AsciiText(a[0]);
    // The result starts at 'start': what lies before it is dropped.
    s = s.substr(Offset(ascii, s, static_cast<size_t>(start - 1)));
    // An empty find or a count of 0 still returns the text cut at start, so Replace("abc", "",
    // "x", 2) gives "bc".
    if (find.empty() || count == 0) {
        r = MakeString(s);
        return;
    }
    std::string folded;
    std::string foldedFind;
    if (text) {
        folded = MapCase(s, LetterCase::Lower);
        foldedFind = MapCase(find, LetterCase::Lower);
    }
    // In text mode, matches are found in the folded copies, but the pieces written to out come
    // from s. This works because MapCase keeps byte offsets equal.
    std::string_view searchIn = text ? std::string_view(folded) : s;
    std::string_view searchFor = text ? std::string_view(foldedFind) : find;
    std::string out;
    size_t pos = 0;
    int32_t done = 0;
    while (count < 0 || done < count) {
        size_t hit = searchIn.find(searchFor, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(with);
        // The search resumes after the match, so replaced text is never searched again.
        // Replace("aaa", "aa", "b") gives "ba".
        pos = hit + find.size();
        ++done;
    }
    out.append(s.substr(pos));
    r = Variant(out);
}

void Space(Vm&, Variant* a, int, Variant& r)
{
    int32_t n = ToLong(a[0]);
    if (n < 0)
        ThrowError(kErrInvalidCall);
    r = Variant(std::string(static_cast<size_t>(n), ' '));
}

void StringFn(Vm&, Variant* a, int, Variant& r)
{
    int32_t n = ToLong(a[0]);
    if (n < 0)
        ThrowError(kErrInvalidCall);
    if (IsNull(a[1])) {
        r = Variant::Null();
        return;
    }
    // A string argument repeats its first character, a whole UTF-8 sequence; an empty string is an
    // invalid call. A number is masked to its low byte as a character code, so 321 gives "A".
    std::string unit;
    const Variant& c = a[1].Deref();
    if (c.vt == VT_BSTR) {
        std::string_view s = c.StringView();
        if (s.empty())
            ThrowError(kErrInvalidCall);
        unit = std::string(s.substr(0, automation::Utf8Offset(s, 1)));
    } else {
        int32_t code = ToLong(c);
        AppendUtf8(unit, static_cast<uint32_t>(code) & 0xFF);
    }
    std::string out;
    out.reserve(unit.size() * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        out += unit;
    r = Variant(out);
}

void StrComp(Vm&, Variant* a, int argc, Variant& r)
{
    // Text mode lowercases both operands and then compares them byte by byte. The result is
    // returned as a 16-bit integer.
    bool text = argc > 2 && TextCompare(a[2]);
    if (IsNull(a[0]) || IsNull(a[1])) {
        r = Variant::Null();
        return;
    }
    std::string t0, t1;
    int c;
    if (text)
        c = CompareText(MapCase(Text(a[0], t0), LetterCase::Lower),
                        MapCase(Text(a[1], t1), LetterCase::Lower), TextCompare::Binary);
    else
        c = CompareText(Text(a[0], t0), Text(a[1], t1), TextCompare::Binary);
    r = Variant(static_cast<int16_t>(c));
}

void StrReverse(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0]))
        ThrowError(kErrInvalidNull);
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    std::string out;
    out.reserve(s.size());
    size_t end = s.size();
    // Reverses by characters, not bytes. Each step walks back over continuation bytes (10xxxxxx)
    // to the start of a UTF-8 sequence and copies that sequence whole, so "aé" becomes "éa".
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        out.append(s.substr(start, end - start));
        end = start;
    }
    r = Variant(out);
}

void Asc(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0]))
        ThrowError(kErrInvalidNull);
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    if (s.empty())
        ThrowError(kErrInvalidCall);
    // Returns the first character's code point. Values up to 32767 come back as a 16-bit integer,
    // larger ones as a 32-bit integer.
    uint32_t cp = FirstCodePoint(s);
    r = cp <= 32767 ? Variant(static_cast<int16_t>(cp)) : Variant(static_cast<int32_t>(cp));
}

void AscW(Vm& vm, Variant* a, int argc, Variant& r)
{
    // The wide form behaves exactly like Asc.
    Asc(vm, a, argc, r);
}

void Chr(Vm&, Variant* a, int, Variant& r)
{
    int32_t code = ToLong(a[0]);
    // Accepts -32768..65535. A negative code is read as its unsigned 16-bit value, so -1 becomes
    // 65535 before it is encoded as UTF-8.
    if (code < -32768 || code > 65535)
        ThrowError(kErrInvalidCall);
    if (code < 0)
        code += 65536;
    std::string out;
    AppendUtf8(out, static_cast<uint32_t>(code));
    r = Variant(out);
}

void Split(Vm&, Variant* a, int argc, Variant& r)
{
    if (IsNull(a[0]))
        ThrowError(kErrInvalidNull);
    std::string t0, t1;
    std::string_view s = Text(a[0], t0);
    // The delimiter defaults to one space. A count of -1 means no limit; otherwise it caps the
    // number of parts, and the last part holds the rest. Split("a,b,c", ",", 2) gives "a" and
    // "b,c".
    std::string_view delim = argc > 1 && !Missing(a[1]) ? Text(a[1], t1) : std::string_view(" ");
    int32_t count = argc > 2 && !Missing(a[2]) ? ToLong(a[2]) : -1;
    // Split knows only the binary and the text comparison.
    if (argc > 3 && !Missing(a[3]) && ToLong(a[3]) == 2)
        ThrowError(kErrInvalidCall);
    // Compare mode 2 is refused just above, so text is set only for the text comparison mode.
    bool text = argc > 3 && TextCompare(a[3]);
    if (count < -1)
        ThrowError(kErrInvalidCall);
    std::vector<std::string_view> parts;
    // An empty text or a count of 0 gives an array with no elements. An empty delimiter returns
    // the whole text as one element.
    if (!s.empty() && count != 0) {
        if (delim.empty()) {
            parts.push_back(s);
        } else {
            size_t pos = 0;
            // Stops after count - 1 cuts, so the push after the loop brings the total to at most
            // count parts.
            while (count < 0 || static_cast<int32_t>(parts.size()) < count - 1) {
                size_t hit = Find(s, delim, pos, text);
                if (hit == std::string_view::npos)
                    break;
                parts.push_back(s.substr(pos, hit - pos));
                pos = hit + delim.size();
            }
            parts.push_back(s.substr(pos));
        }
    }
    // The array has a lower bound of 0 and one element per part.
    SafeArray* arr = SafeArray::CreateVector(0, static_cast<uint32_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i)
        arr->Data()[i] = Variant(parts[i]);
    r = Variant::AttachArray(arr);
}

void Join(Vm&, Variant* a, int argc, Variant& r)
{
    // Only a one-dimensional array is accepted. Null, an object, a non-array and an array with
    // more dimensions each raise their own error.
    const Variant& v = a[0].Deref();
    if (v.vt == VT_NULL)
        ThrowError(kErrInvalidNull);
    if (v.vt == VT_DISPATCH)
        ThrowError(kErrNoMember);
    if (!(v.vt & VT_ARRAY) || !v.parray || v.parray->Dims() > 1)
        ThrowError(kErrTypeMismatch);
    std::string t1;
    std::string_view delim = argc > 1 && !Missing(a[1]) ? Text(a[1], t1) : std::string_view(" ");
    std::string out;
    for (size_t i = 0; i < v.parray->Count(); ++i) {
        if (i)
            out += delim;
        const Variant& e = v.parray->Data()[i];
        // A Null element is a type mismatch; any other element is converted and appended by
        // AppendString.
        if (e.vt == VT_NULL)
            ThrowError(kErrTypeMismatch);
        AppendString(e, out);
    }
    r = Variant(out);
}

// ASCII bytes that Escape keeps as they are: letters, digits and @ * _ + - . /.
bool Unreserved(unsigned char c)
{
    return std::isalnum(c) || c == '@' || c == '*' || c == '_' || c == '+' || c == '-' || c == '.' ||
           c == '/';
}

// Other ASCII becomes %XX, so a space becomes %20. For non-ASCII, the whole UTF-8 sequence is
// decoded first. Code points below 256 also use %XX (é is %E9); larger ones use %u with four hex
// digits (%u20AC).
void Escape(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (Unreserved(c))
                out += static_cast<char>(c);
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            ++i;
            continue;
        }
        size_t len = automation::Utf8Offset(s.substr(i), 1);
        uint32_t cp = FirstCodePoint(s.substr(i, len));
        i += len;
        if (cp < 256) {
            out += '%';
            out += hex[cp >> 4];
            out += hex[cp & 15];
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%%u%04X", cp & 0xFFFF);
            out += buf;
        }
    }
    r = Variant(out);
}

// Returns the value of one hexadecimal digit in either letter case, or -1 for any other character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the two escape forms: %uXXXX and %XX become the UTF-8 of their code. Anything else,
// including a % without valid digits, is copied as it stands.
void Unescape(Vm&, Variant* a, int, Variant& r)
{
    if (IsNull(a[0])) {
        r = Variant::Null();
        return;
    }
    std::string tmp;
    std::string_view s = Text(a[0], tmp);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Needs all four digits inside the text. If any digit is not hex, the %XX form is
            // tried next, and failing that the % is kept literally. "%u00e9" appends C3 A9 and,
            // with the loop's ++i, moves past all six characters.
            if (i + 5 < s.size() + 0 && (s[i + 1] == 'u' || s[i + 1] == 'U')) {
                int v = 0;
                bool ok = true;
                for (int k = 2; k < 6; ++k) {
                    int d = HexDigit(s[i + k]);
                    ok = ok && d >= 0;
                    v = v * 16 + (d < 0 ? 0 : d);
                }
                if (ok) {
                    AppendUtf8(out, static_cast<uint32_t>(v));
                    i += 5;
                    continue;
                }
            }
            // "%41" becomes "A", and i moves past both digits.
            if (i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
                AppendUtf8(out, static_cast<uint32_t>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    r = Variant(out);
}

// Maps script names to their implementations. AscB and AscW share Asc's code, and ChrB and ChrW
// share Chr's, so the byte and wide forms behave like the plain ones.
const Builtin kStrings[] = {
    {"Len", Len, 1, 1},         {"Left", Left, 2, 2},
    {"Right", Right, 2, 2},     {"Mid", Mid, 2, 3},
    {"InStr", InStr, 2, 4},     {"InStrRev", InStrRev, 2, 4},
    {"LCase", LCase, 1, 1},     {"UCase", UCase, 1, 1},
    {"Trim", Trim, 1, 1},       {"LTrim", LTrim, 1, 1},
    {"RTrim", RTrim, 1, 1},     {"Replace", Replace, 3, 6},
    {"Space", Space, 1, 1},     {"String", StringFn, 2, 2},
    {"StrComp", StrComp, 2, 3}, {"StrReverse", StrReverse, 1, 1},
    {"Asc", Asc, 1, 1},         {"AscW", AscW, 1, 1},
    {"AscB", Asc, 1, 1},        {"Chr", Chr, 1, 1},
    {"ChrW", Chr, 1, 1},        {"ChrB", Chr, 1, 1},
    {"Split", Split, 1, 4},     {"Join", Join, 1, 2},
    {"Escape", Escape, 1, 1},   {"Unescape", Unescape, 1, 1},
};

} // namespace

// Gives other library code the same case mapping, with the same rule that byte lengths are kept.
std::string LowerText(std::string_view s)
{
    return MapCase(s, LetterCase::Lower);
}
std::string UpperText(std::string_view s)
{
    return MapCase(s, LetterCase::Upper);
}

} // namespace vbs::lib

namespace vbs {
BuiltinFamily StringBuiltins()
{
    // Hands the caller the table together with its entry count.
    return {lib::kStrings, std::size(lib::kStrings)};
}
} // namespace vbs
