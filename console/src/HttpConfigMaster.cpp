// Threads: the master runs on its own thread ("HttpConfig Mstr"): it reads its settings, listens
// and runs the socket library's accept loop, which hands connections to pooled workers
// (HttpConfigWorker.cpp). The settings are read here once, before the first worker exists, and
// only read afterwards. Sessions live in m_sessions under its own lock. Shut-down: the host's Stop
// sets the stop event; the accept loop ends, the listening socket closes, every worker is stopped
// and deleted, and every session released.
#include "HttpConfigMaster.h"

#include "ContentTypeTable.h"
#include "HttpConfigWorker.h"
#include "HttpText.h"
#include "WebRoot.h"
#include "api/ApiExchange.h"
#include "platform/EventLog.h"
#include "platform/ProgramPath.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

CHttpConfigMaster gMaster;

namespace {

// Splits a ";"-separated setting. Pieces of one character or less are skipped; a piece longer than
// 254 characters ends the list.
std::vector<std::string> SplitSetting(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        if (piece.size() > 254)
            break;
        if (piece.size() > 1)
            pieces.push_back(piece);
        start = end + 1;
    }
    return pieces;
}

std::string DefaultRoot()
{
    std::string folder = platform::GetProgramFolder();
    return (folder.empty() ? std::string(".") : folder) + "/PellionConfigSite";
}

} // namespace

CHttpConfigMaster::CHttpConfigMaster() : CSocketMainThread("HttpConfig Mstr")
{
    m_properties.AddLongProperty("ConfigPort", "TCP port of the web console", 5001);
    m_properties.AddProperty("ConfigRoot", "Web root folder of the console", DefaultRoot());
    m_properties.AddProperty("ConfigAddress", "Address to listen on; empty for every interface",
                             std::string());
    m_properties.AddProperty("Description", "Description", std::string("Tavo ScriptEngine"));
    m_properties.AddProperty("Name", "Name", std::string("HttpConfiguration"));
    m_properties.AddLongProperty("Debug", "Extra trace lines", 1);
    m_properties.AddProperty("ScriptFiles", "Page extensions", std::string(".plp;.plw;"));
    // Browsers refuse a style sheet, and an SVG image, that comes as text/html: the skins need these.
    m_properties.AddProperty(
        "ContentTypes", "Extra content types",
        std::string(".plw|text/vnd.wap.wml;.css|text/css;.js|text/javascript;.svg|image/svg+xml;"));
    m_properties.AddLongProperty("MaxWorkers", "Most connections served at once", kDefaultMaxWorkers);
    m_properties.AddLongProperty("ReceiveTimeout", "Seconds a client has to send its request",
                                 kDefaultReceiveTimeoutMs / 1000);
    // Without ConfigTLS the console speaks plain HTTP, as installations made before it did.
    m_properties.AddLongProperty("ConfigTLS", "HTTPS (1) or plain HTTP (0)", 0);
    m_properties.AddProperty("ConfigCertificate", "PEM certificate (chain) file of the console",
                             std::string());
    m_properties.AddProperty("ConfigPrivateKey", "PEM private key file of the console's certificate",
                             std::string());
    m_properties.AddLongProperty("HeaderTimeout", "Seconds a client has to send its request line and headers",
                                 kDefaultHeaderTimeoutMs / 1000);
    m_properties.AddLongProperty("MaxConnectionsPerAddress", "Most open connections of one client address",
                                 kDefaultMaxConnectionsPerAddress);
    m_properties.AddLongProperty("MaxRequestHead", "Most bytes of a request line and its headers",
                                 CHttpConfigObject::kDefaultMaxHead);
    m_properties.AddLongProperty("MaxRequestBody", "Most bytes of a form body",
                                 CHttpConfigObject::kDefaultMaxBody);
    m_properties.AddLongProperty("PageCacheSize", "Most compiled pages kept (0: compile every request)",
                                 static_cast<long>(PageCache::kDefaultCapacity));
}

CHttpConfigMaster::~CHttpConfigMaster()
{
    // The thread must be gone before the object is: Stop gives up after 500 ms each time.
    while (!Stop()) {
    }
    StopWorkers();
    m_sessions.Clear();
}

void CHttpConfigMaster::SetConfigPort(int port)
{
    m_properties.SetLongProperty("ConfigPort", port);
}

void CHttpConfigMaster::SetConfigRoot(const std::string& path)
{
    m_properties.SetProperty("ConfigRoot", path);
}

int CHttpConfigMaster::IsScriptFile(const std::string& extension) const
{
    return m_scriptExtensions.count(http::ToLower(extension)) ? 1 : 0;
}

int CHttpConfigMaster::Cleanup()
{
    CTcpipServerSocket::Cleanup();
    return 1;
}

bool CHttpConfigMaster::AnswerInLoop(const std::string& request, LoopAnswer& answer)
{
    // A traced request, or one the worker would read in pieces, goes the worker's way, so that
    // both ways answer alike.
    if ((m_debug && platform::IsTraceEnabled()) || request.size() > CSocketWorkerThread::kMaxPending ||
        api::IsApiRequestLine(request))
        return false;
    m_loopRequest.Reset();
    m_loopRequest.SetLimits(m_maxRequestHead, m_maxRequestBody);
    m_loopBytes.assign(request);
    int length = static_cast<int>(m_loopBytes.size());
    if (m_loopRequest.FillRequest(m_loopBytes.data(), length) != 1 ||
        !http::EqualsNoCase(m_loopRequest.GetType(), "GET") || IsScriptFile(m_loopRequest.GetResource()))
        return false;
    if (!m_staticFiles.OpenKnown(m_loopRequest.GetRequest(), m_loopRequest.GetResource(), answer.header,
                                 answer.fd, answer.size))
        return false;
    api::CountRequest(200);
    return true;
}

CSocketWorkerThread* CHttpConfigMaster::WorkerCreate()
{
    return new CHttpConfigWorker(this);
}

void CHttpConfigMaster::Run()
{
    m_scriptExtensions.clear();
    m_port = m_properties.GetLongValue("ConfigPort");
    m_root = m_properties.GetStringValue("ConfigRoot");
    m_resolvedRoot = webroot::ResolveRoot(m_root);
    m_staticFiles.Clear();
    m_description = m_properties.GetStringValue("Description");
    m_name = m_properties.GetStringValue("Name");
    m_debug = m_properties.GetLongValue("Debug");
    m_pageCache.SetCapacity(
        static_cast<size_t>(std::max<long>(0, m_properties.GetLongValue("PageCacheSize"))));
    for (const std::string& extension : SplitSetting(m_properties.GetStringValue("ScriptFiles")))
        m_scriptExtensions.insert(http::ToLower(extension));
    for (const std::string& pair : SplitSetting(m_properties.GetStringValue("ContentTypes"))) {
        size_t bar = pair.find('|');
        if (bar != std::string::npos)
            ContentTypeTable.SetContentType(pair.substr(0, bar), pair.substr(bar + 1));
    }
    SetMaxWorkers(m_properties.GetLongValue("MaxWorkers"));
    m_maxRequestHead = m_properties.GetLongValue("MaxRequestHead");
    SetMaxHeadBytes(m_maxRequestHead);
    SetHeaderTimeout(m_properties.GetLongValue("HeaderTimeout") * 1000);
    SetMaxConnectionsPerAddress(m_properties.GetLongValue("MaxConnectionsPerAddress"));
    m_maxRequestBody = m_properties.GetLongValue("MaxRequestBody");
    SetReceiveTimeout(m_properties.GetLongValue("ReceiveTimeout") * 1000);
    SetListenAddress(m_properties.GetStringValue("ConfigAddress"));

    platform::Trace("%s - %s - Starting in %s mode...", m_name.c_str(), m_description.c_str(),
                    m_debug ? "Debug" : "Release");
    platform::Trace("%s - Using \"%s\" as webroot.", m_name.c_str(), m_root.c_str());
    platform::Trace("%s - Starting on port %d.", m_name.c_str(), m_port);

    SetTlsContext(nullptr);
    if (m_properties.GetLongValue("ConfigTLS") != 0) {
        std::string error;
        if (!m_tlsContext.Load(m_properties.GetStringValue("ConfigCertificate"),
                               m_properties.GetStringValue("ConfigPrivateKey"), error)) {
            // Never falls back to plain HTTP: passwords would travel in clear.
            platform::ReportEvent(platform::EventType::Error,
                                  "The console cannot use its certificate, so it does not listen: " + error);
            return;
        }
        SetTlsContext(&m_tlsContext);
    }

    SetSocketType(1, m_port);
    errno = 0;
    if (!StartListen(static_cast<unsigned short>(m_port))) {
        // Without this line a console that never answers leaves the administrator guessing.
        const int error = errno;
        platform::ReportEvent(platform::EventType::Error,
                              "The console cannot listen on port " + std::to_string(m_port) + ": " +
                                  (error != 0 ? std::strerror(error) : "invalid listen address"));
        return;
    }
    CSocketMainThread::Run();

    CTcpipServerSocket::Cleanup();
    StopWorkers();
    m_sessions.Clear();
}
