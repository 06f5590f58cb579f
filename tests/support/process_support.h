#pragma once

// Runs a program as a user would, and keeps what it printed and its exit status.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace process_support {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// A temporary file made for one run, removed with this object.
class TempFile {
public:
    TempFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/lumavox-run-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            path = pattern;
        }
    }
    ~TempFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string path;
};

// A program started with args (argv[0] is the program), standard input
// empty, standard output and error each kept, running until finish().
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args) {
        if (out.path.empty() || err.path.empty()) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path.c_str(), O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.path.c_str(), O_WRONLY | O_TRUNC, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A program left running is killed.
    ~StartedProgram() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return pid > 0; }
    void signal(int number) const {
        if (pid > 0) kill(pid, number);
    }

    // Waits for the program to end; status -1 when it did not exit
    // normally (waitStatus says how it ended).
    ProgramRun finish() {
        ProgramRun run;
        if (pid > 0 && waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus))
            run.status = WEXITSTATUS(waitStatus);
        pid = 0;
        run.out = out.contents();
        run.err = err.contents();
        return run;
    }
    // The status waitpid gave, after finish().
    int waitStatus = 0;

private:
    TempFile out;
    TempFile err;
    pid_t pid = 0;
};

// Runs program with args until it ends.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    StartedProgram started(program, args);
    return started.finish();
}

}  // namespace process_support
