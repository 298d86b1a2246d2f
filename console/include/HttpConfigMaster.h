#pragma once

#include "ApiGateway.h"
#include "HttpConfigObject.h"
#include "IAuthorizationObj.h"
#include "PageCache.h"
#include "ScriptObjectTable.h"
#include "SessionTable.h"
#include "SocketMainThread.h"
#include "StaticFiles.h"
#include "foundation/Properties.h"
#include "platform/Types.h"

#include <atomic>
#include <set>
#include <string>

// The console server: listens on the configured port and hands each connection to a pooled
// CHttpConfigWorker. One process-wide instance, gMaster, which the host drives:
//   PutScriptObject for each scripting class, SetConfigRoot, SetConfigPort, SetMainThreadID,
//   SetAuthorizationObj, Start; at the end SetAuthorizationObj(nullptr), Stop, ReleaseScriptObjects.
class CHttpConfigMaster : public CSocketMainThread
{
public:
    CHttpConfigMaster();
    ~CHttpConfigMaster() override;

    void Run() override;
    CSocketWorkerThread* WorkerCreate() override;
    int WorkerInit(CSocketWorkerThread* worker) override { return 1; }

    void SetConfigPort(int port);
    void SetConfigRoot(const std::string& path);
    void SetMainThreadID(DWORD id) { m_mainThreadId = id; }
    int GetDebug() const { return m_debug; }
    CProperties& GetProperties() { return m_properties; }
    // 1 when the extension ("." included) marks a page, compared without letter case.
    int IsScriptFile(const std::string& extension) const;
    std::string GetServer() const { return m_serverName; }
    int Cleanup();

    void SetAuthorizationObj(IAuthorizationObj* object) { m_sessions.SetAuthorizationObj(object); }
    IAuthorizationObj* GetAuthorizationObj() const { return m_sessions.GetAuthorizationObj(); }
    int GetSession(const std::string& id, CSESession*& session) { return m_sessions.GetSession(id, session); }
    void SetSession(const std::string& id, CSESession* session) { m_sessions.SetSession(id, session); }
    void DestroyExpired() { m_sessions.DestroyExpired(); }

    bool PutScriptObject(const automation::CLSID& clsid, const automation::IID& iid, const char* name)
    {
        return m_scriptObjects.PutScriptObject(clsid, iid, name ? name : "");
    }
    void ReleaseScriptObjects() { m_scriptObjects.ReleaseScriptObjects(); }
    // What answers /api/ and the metrics path (no ownership); set before Start, cleared after Stop.
    void SetApiHandler(api::IApiHandler* handler) { m_apiHandler = handler; }
    api::IApiHandler* GetApiHandler() const { return m_apiHandler; }

    // For the workers.
    SessionTable& GetSessionTable() { return m_sessions; }
    const ScriptObjectTable& GetScriptObjects() const { return m_scriptObjects; }
    const std::string& GetRoot() const { return m_root; }
    int GetMaxRequestHead() const { return m_maxRequestHead; }
    bool IsSecure() const { return m_tlsContext.IsLoaded(); }
    int GetMaxRequestBody() const { return m_maxRequestBody; }
    // The root with its links followed (empty when it does not exist), resolved once at start.
    const std::string& GetResolvedRoot() const { return m_resolvedRoot; }
    PageCache& GetPageCache() { return m_pageCache; }
    StaticFileCache& GetStaticFiles() { return m_staticFiles; }

protected:
    // A static file already answered once, and still the same, is sent by the accept loop itself.
    bool AnswerInLoop(const std::string& request, LoopAnswer& answer) override;

private:
    SessionTable m_sessions;
    int m_debug = 0;
    int m_port = 0;
    int m_maxRequestHead = CHttpConfigObject::kDefaultMaxHead;
    int m_maxRequestBody = CHttpConfigObject::kDefaultMaxBody;
    std::string m_root;
    std::string m_resolvedRoot;
    std::string m_name;
    std::string m_description;
    std::string m_serverName;                 // no operation sets it, so answers carry no "Server" header
    std::set<std::string> m_scriptExtensions; // lower case
    CProperties m_properties;
    ScriptObjectTable m_scriptObjects;
    PageCache m_pageCache;
    StaticFileCache m_staticFiles;
    DWORD m_mainThreadId = 0;
    CTlsContext m_tlsContext;
    CHttpConfigObject m_loopRequest; // the accept loop's own, for AnswerInLoop
    std::string m_loopBytes;
    std::atomic<api::IApiHandler*> m_apiHandler{nullptr};
};

extern CHttpConfigMaster gMaster;
