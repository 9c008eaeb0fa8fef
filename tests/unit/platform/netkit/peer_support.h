#pragma once
// Test helpers for the network tests: a test CA and server certificates made by
// the openssl command line in a temporary folder, and a Node peer process from
// tests/peers that listens on 127.0.0.1, prints its port, and ends when we close
// its standard input. Usable from tests and benchmarks alike.

#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nettest {

struct TestCerts {
    std::filesystem::path dir;
    std::string caCert; // our test CA
    std::string serverCert, serverKey; // for "localhost" only, signed by caCert
    std::string otherCaCert; // a CA that signed nothing the peers use

    // Made once per test program, removed at exit.
    static const TestCerts& Get()
    {
        static TestCerts certs = Make();
        return certs;
    }

private:
    static TestCerts Make()
    {
        TestCerts c;
        c.dir = std::filesystem::temp_directory_path() / ("corvana_certs_" + std::to_string(::getpid()));
        std::filesystem::create_directories(c.dir);
        std::string d = c.dir.string();
        std::ofstream(c.dir / "ext.cnf") << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                            "extendedKeyUsage=serverAuth\n";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        std::string script = "cd '" + d + "' && "
            "openssl req -x509" + ec + "-keyout ca.key -out ca.crt -days 2 -subj '/CN=Corvana Test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -x509" + ec + "-keyout other.key -out other.crt -days 2 -subj '/CN=Other Test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req" + ec + "-keyout server.key -out server.csr -subj '/CN=localhost' && "
            "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
            "-extfile ext.cnf";
        script = "(" + script + ") >/dev/null 2>&1";
        if (std::system(script.c_str()) != 0)
            std::fprintf(stderr, "openssl could not make the test certificates\n");
        c.caCert = d + "/ca.crt";
        c.otherCaCert = d + "/other.crt";
        c.serverCert = d + "/server.crt";
        c.serverKey = d + "/server.key";
        std::atexit([] { std::filesystem::remove_all(Get().dir); });
        return c;
    }
};

class NodePeer {
public:
    NodePeer(const std::string& script, std::vector<std::string> args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string path = std::string(CORVANA_SOURCE_DIR) + "/tests/peers/" + script;
        std::vector<std::string> all { "node", path };
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        // The first line is the port; wait for it at most 60 s (Node starts
        // slowly on a loaded machine).
        std::string line;
        pollfd p { out[0], POLLIN, 0 };
        while (m_pid > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, 60000) == 1) {
            char buf[64];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        m_line = line.substr(0, line.find('\n'));
        m_port = std::atoi(line.c_str());
        if (m_port <= 0)
            std::fprintf(stderr, "peer %s did not start\n", script.c_str());
    }
    ~NodePeer()
    {
        if (m_stdin >= 0)
            ::close(m_stdin); // the peer ends itself
        if (m_pid > 0) {
            // Wait at most 5 s for it to end, then end it.
            int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
            pollfd p { pidfd, POLLIN, 0 };
            if (pidfd < 0 || ::poll(&p, 1, 5000) != 1)
                ::kill(m_pid, SIGKILL);
            if (pidfd >= 0)
                ::close(pidfd);
            int status;
            ::waitpid(m_pid, &status, 0);
        }
    }
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    int Port() const { return m_port; }
    // The whole first line (a peer may print more than its port there).
    const std::string& FirstLine() const { return m_line; }
    std::string Addr(const char* host = "localhost") const { return std::string(host) + ":" + std::to_string(m_port); }

private:
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    int m_port { 0 };
    std::string m_line;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int ClosedPort();

} // namespace nettest
