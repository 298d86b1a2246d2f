#pragma once

// The service's answer to API and metrics requests: who the caller is (a Bearer token, through the
// console's sign-in throttle, or the console session of the cookie), what the caller may do, and
// which route answers.

#include "console/include/ApiGateway.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CMainThread;

namespace apiv1 {

class ApiServer : public api::IApiHandler
{
public:
    explicit ApiServer(CMainThread& tree) : m_tree(tree) {}

    void Serve(const api::Request& request, api::Response& response) override;

    // Client addresses that may read the metrics without signing in.
    void SetMetricsAddresses(std::vector<std::string> addresses);
    // Writes the metrics text; none set: the metrics path answers 404.
    void SetMetricsWriter(std::function<std::string()> writer);

private:
    void ServeMetrics(const api::Request& request, api::Response& response);

    CMainThread& m_tree;
    std::mutex m_lock; // guards the two settings below
    std::vector<std::string> m_metricsAddresses;
    std::function<std::string()> m_metricsWriter;
};

} // namespace apiv1
