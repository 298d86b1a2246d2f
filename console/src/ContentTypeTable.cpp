/*
 * Maps file extensions to content types. The constructor fills m_types from the fixed table below.
 * SetContentType adds or replaces one entry under an exclusive lock, while GetContentType reads
 * under a shared lock, so settings applied at start-up and lookups from worker threads can
 * overlap. Both lower-case the extension they are given, and every built-in key is already lower
 * case, so ".PDF" and ".pdf" find the same entry. An extension with no entry gets "text/html".
 */
#include "ContentTypeTable.h"

#include "HttpText.h"

#include <mutex>

// The global table that the request parser and the console's settings reach by this name.
CContentTypeTable ContentTypeTable;

namespace {

// One content type and every extension that maps to it.
struct TypeRow
{
    const char* type;
    // Each extension keeps its leading dot, and one space separates them, because the constructor
    // splits on single spaces.
    const char* extensions; // space separated
};

// ".*" is a key of its own, not a pattern.
constexpr TypeRow kTypes[] = {
    {"application/envoy", ".evy"},
    {"application/mac-binhex40", ".hqx"},
    {"application/msword", ".doc .dot"},
    {"application/octet-stream", ".* .bin .exe"},
    {"application/oda", ".oda"},
    {"application/pdf", ".pdf"},
    {"application/postscript", ".ai .eps .ps"},
    {"application/rtf", ".rtf"},
    {"application/winhlp", ".hlp"},
    {"application/x-bcpio", ".bcpio"},
    {"application/x-cpio", ".cpio"},
    {"application/x-csh", ".csh"},
    {"application/x-director", ".dcr .dir .dxr"},
    {"application/x-dvi", ".dvi"},
    {"application/x-forms", ".frm"},
    {"application/x-forms-post", ".adm"},
    {"application/x-gtar", ".gtar"},
    {"application/x-hdf", ".hdf"},
    {"application/x-latex", ".latex"},
    {"application/x-msaccess", ".mdb"},
    {"application/x-mscardfile", ".crd"},
    {"application/x-msclip", ".clp"},
    {"application/x-msexcel", ".xla .xlc .xlm .xls .xlt .xlw"},
    {"application/x-msmediaview", ".m13 .m14"},
    {"application/x-msmetafile", ".wmf"},
    {"application/x-msmoney", ".mny"},
    {"application/x-mspowerpoint", ".ppt"},
    {"application/x-msproject", ".mpp"},
    {"application/x-mspublisher", ".pub"},
    {"application/x-msterminal", ".trm"},
    {"application/x-msworks", ".wks"},
    {"application/x-mswrite", ".wri"},
    {"application/x-netcdf", ".cdf .nc"},
    {"application/x-perfmon", ".pma .pmc .pml .pmr .pmw"},
    {"application/x-sh", ".sh"},
    {"application/x-shar", ".shar"},
    {"application/x-sv4cpio", ".sv4cpio"},
    {"application/x-sv4crc", ".sv4crc"},
    {"application/x-tar", ".tar"},
    {"application/x-tcl", ".tcl"},
    {"application/x-tex", ".tex"},
    {"application/x-texinfo", ".texi .texinfo"},
    {"application/x-troff", ".roff .t .tr"},
    {"application/x-troff-man", ".man"},
    {"application/x-troff-me", ".me"},
    {"application/x-troff-ms", ".ms"},
    {"application/x-ustar", ".ustar"},
    {"application/x-wais-source", ".src"},
    {"application/zip", ".zip"},
    {"audio/basic", ".au .snd"},
    {"audio/x-aiff", ".aif .aifc .aiff"},
    {"audio/x-pn-realaudio", ".ram"},
    {"audio/x-wav", ".wav"},
    {"image/bmp", ".bmp"},
    {"image/cis-cod", ".cod"},
    {"image/gif", ".gif"},
    {"image/ief", ".ief"},
    {"image/jpeg", ".jpe .jpeg .jpg"},
    {"image/png", ".png"},
    {"image/tiff", ".tif .tiff"},
    {"image/x-cmu-raster", ".ras"},
    {"image/x-cmx", ".cmx"},
    {"image/x-portable-anymap", ".pnm"},
    {"image/x-portable-bitmap", ".pbm"},
    {"image/x-portable-graymap", ".pgm"},
    {"image/x-portable-pixmap", ".ppm"},
    {"image/x-rgb", ".rgb"},
    {"image/x-xbitmap", ".xbm"},
    {"image/x-xpixmap", ".xpm"},
    {"image/x-xwindowdump", ".xwd"},
    {"text/html", ".htm .html .stm .agk"},
    {"text/plain", ".bas .c .h .txt"},
    {"text/richtext", ".rtx"},
    {"text/tab-separated-values", ".tsv"},
    {"text/x-setext", ".etx"},
    {"text/vnd.wap.wml", ".wml"},
    {"video/mpeg", ".mpe .mpeg .mpg"},
    {"video/quicktime", ".mov .qt"},
    {"video/x-msvideo", ".avi"},
    {"video/x-sgi-movie", ".movie"},
    {"x-world/x-vrml", ".flr .wrl .wrz .xaf .xof"},
};

} // namespace

// Splits each row at every space and maps each piece to the row's type. For ".doc .dot": start 0
// finds the space at 4, giving ".doc"; start 5 finds none, so end becomes 8, giving ".dot"; start
// 9 ends the loop. Were an extension listed in two rows, the later row would win.
CContentTypeTable::CContentTypeTable()
{
    for (const TypeRow& row : kTypes) {
        std::string extensions = row.extensions;
        size_t start = 0;
        while (start < extensions.size()) {
            size_t end = extensions.find(' ', start);
            if (end == std::string::npos)
                end = extensions.size();
            m_types[extensions.substr(start, end - start)] = row.type;
            start = end + 1;
        }
    }
}

// Replaces any built-in entry, so a ContentTypes setting such as ".css|text/css" both adds new
// types and can override existing ones.
void CContentTypeTable::SetContentType(const std::string& extension, const std::string& type)
{
    std::unique_lock guard(m_lock);
    m_types[http::ToLower(extension)] = type;
}

std::string CContentTypeTable::GetContentType(const std::string& extension) const
{
    // Lower-casing before taking the lock keeps the shared section to the map lookup alone.
    std::string key = http::ToLower(extension);
    std::shared_lock guard(m_lock);
    auto found = m_types.find(key);
    // Returns a copy, which stays valid after the lock is released. For example, ".xyz" has no
    // entry and yields "text/html".
    return found == m_types.end() ? std::string("text/html") : found->second;
}
