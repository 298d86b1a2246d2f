// Serves a web root with the console server until SIGINT or SIGTERM; bench/console/run.sh (and
// run-tls.sh, over HTTPS) drive it with wrk. Usage: console_bench_server ROOT PORT [CERTIFICATE KEY]
#include "HttpConfigMaster.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Accepts one benchmark account, "bench" with the password "bench".
class BenchAuthorization : public IAuthorizationObj
{
public:
    int AuthorizeUser(const std::string& userName, const std::string& password, int32_t& rights) override
    {
        rights = 2;
        return userName == "bench" && password == "bench";
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s ROOT PORT [CERTIFICATE KEY]\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    BenchAuthorization authorization;
    gMaster.SetConfigRoot(argv[1]);
    gMaster.SetConfigPort(std::atoi(argv[2]));
    gMaster.GetProperties().SetProperty("ConfigAddress", std::string("127.0.0.1"));
    gMaster.GetProperties().SetLongProperty("Debug", 0);
    if (argc == 5) {
        gMaster.GetProperties().SetLongProperty("ConfigTLS", 1);
        gMaster.GetProperties().SetProperty("ConfigCertificate", std::string(argv[3]));
        gMaster.GetProperties().SetProperty("ConfigPrivateKey", std::string(argv[4]));
    }
    gMaster.SetAuthorizationObj(&authorization);
    if (!gMaster.Start())
        return 1;
    int received = 0;
    sigwait(&signals, &received);
    gMaster.SetAuthorizationObj(nullptr);
    while (!gMaster.Stop()) {
    }
    gMaster.ReleaseScriptObjects();
    return 0;
}
