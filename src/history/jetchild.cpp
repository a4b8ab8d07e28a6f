/*
 * Runs the Jet conversion in a separate process and watches it from the parent. The child side
 * (childMain) limits its own address space, installs crash handlers that can report running out of
 * memory, and writes one text line per event to descriptor 3: "progress done total", "copied",
 * "memory", then "done" or "failed". The parent side (convertInChild) spawns the program with the
 * pipe's write end as descriptor 3 and its standard streams on /dev/null. It reads the pipe in
 * turns of up to 100 ms and kills the child on cancel, silence or too much resident memory. After
 * reaping the child, the lines it heard and the exit status decide the Result; anything short of
 * an unstopped "done" discards the half-built work file.
 */
#include "history/jetchild.h"

#include "history/jetconvert.h"
#include "history/jetreader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so that posix_spawn can hand the parent's own environment to the child unchanged.
extern char** environ;

namespace jetchild {

namespace {

// The child's end of the pipe.
constexpr int ReportFd = 3;

// How often the parent looks at the child when it says nothing.
constexpr int PollMs = 100;

// One line to the parent; a parent that has gone away is not an error here.
void report(const QByteArray& line) {
    // A pipe write may take only part of the line, so it is written in pieces until none is left.
    // EINTR retries. A zero or failed write drops the rest; with SIGPIPE ignored in childMain, a
    // closed pipe shows up here as a failed write.
    const QByteArray out = line + '\n';
    const char* p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(ReportFd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

// The static buffer and the single write keep this usable from onFatalSignal, where only
// async-signal-safe calls may run.
void reportMemory() {
    // Written without allocating: memory is what ran out.
    static const char line[] = "memory\n";
    [[maybe_unused]] const ssize_t n = ::write(ReportFd, line, sizeof line - 1);
}

// Read by the signal handler, so limitMemory sets it before the handler is installed; 4096 stays
// when the limit is not applied.
long pageSize = 4096;

// A child that dies with its address space at the limit died of the limit:
// the library aborts, or follows a null pointer, when an allocation fails.
// Only async-signal-safe calls here.
[[maybe_unused]] void onFatalSignal(int sig) {
    // The first number in statm is the whole address space in pages, parsed digit by digit because
    // the handler may not call library parsers. Example: 250000 pages of 4096 bytes is
    // 1,024,000,000 bytes, which is at least 7/8 of the 1 GiB limit (939,524,096), so "memory" is
    // written.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[64];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        qint64 pages = 0;
        for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            pages = pages * 10 + (text[i] - '0');
        if (pages * pageSize >= MemoryLimit / 8 * 7)
            reportMemory();
    }
    // Restores the default action and raises the signal again, so the child dies of the same
    // signal and the parent's WIFSIGNALED branch can name it.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

void limitMemory() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space up front; the
    // parent's watch on the child's resident memory bounds it instead.
#else
    const rlimit limit{rlim_t(MemoryLimit), rlim_t(MemoryLimit)};
    ::setrlimit(RLIMIT_AS, &limit);
    pageSize = ::sysconf(_SC_PAGESIZE);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    // SA_RESETHAND lets the handler run only once; a second fault inside it takes the default
    // action.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS})
        ::sigaction(sig, &action, nullptr);
#endif
}

// Resident memory of a running child, in bytes; 0 when unknown.
qint64 residentBytes(pid_t pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/statm", int(pid));
    QFile f(QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    // The second statm field is resident pages, multiplied by the page size. When the file cannot
    // be read the result is 0, which never triggers a Memory stop.
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Turns a signal number into the phrase used in the Damaged reason; any other signal is shown by
// its number.
QString signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return QStringLiteral("非法内存访问");
    case SIGBUS:
        return QStringLiteral("总线错误");
    case SIGABRT:
        return QStringLiteral("异常中止");
    case SIGFPE:
        return QStringLiteral("算术错误");
    case SIGILL:
        return QStringLiteral("非法指令");
    case SIGKILL:
        return QStringLiteral("被强行结束");
    default:
        return QStringLiteral("信号 %1").arg(sig);
    }
}

} // namespace

int childMain(const char* pathArgument, const Presenter& present) {
    // Ignoring SIGPIPE makes a write to a pipe the parent has closed fail inside report() instead
    // of killing the child.
    std::signal(SIGPIPE, SIG_IGN);
    limitMemory();
    JetReader::onAllocationFailure(reportMemory);
    try {
        const QString path = QFile::decodeName(pathArgument);
        // This first line restarts the parent's silence timer before the possibly slow open of the
        // file.
        report("progress 0 0"); // alive, opening the file
        JetReader reader(path);
        jetconvert::Options options;
        // Always returns true, because stopping is the parent's job and is done by killing the
        // child. As a result convert never returns nullopt here, and result is set whenever it
        // returns.
        options.progress = [](qint64 done, qint64 total) {
            report("progress " + QByteArray::number(done) + ' ' + QByteArray::number(total));
            return true;
        };
        // "copied" tells the parent that the new file is complete; from then on it no longer stops
        // the child for a cancel or for silence.
        options.reached = [](jetconvert::Step step) {
            if (step == jetconvert::Step::Copied)
                report("copied");
        };
        std::unique_ptr<JetSource> shown = present ? present(reader) : nullptr;
        const std::optional<jetconvert::Result> result =
            jetconvert::convert(path, shown ? *shown : static_cast<JetSource&>(reader), options);
        // The backup path is percent-encoded so that spaces or newlines in it cannot break the
        // one-line, space-separated protocol.
        report("done " + QByteArray::number(result->rows) + ' ' +
               result->backup.toUtf8().toPercentEncoding());
        return 0;
    } catch (const std::bad_alloc&) {
        reportMemory();
        return 3;
    } catch (const std::exception& e) {
        report("failed " + QByteArray(e.what()).toPercentEncoding());
        return 2;
    }
}

Result convertInChild(const QString& program, const QString& path, int silenceMs,
                      const std::function<bool(qint64, qint64)>& progress) {
    Result result;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the spawned program. The exception is the copy dup2'd onto
    // descriptor 3, since dup2 clears that flag on the new descriptor.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.reason =
            QStringLiteral("无法启动转换进程：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    const QByteArray programName = QFile::encodeName(program);
    const QByteArray pathName = QFile::encodeName(path);
    char* argv[] = {const_cast<char*>(programName.constData()), const_cast<char*>(Argument),
                    const_cast<char*>(pathName.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the pipe goes to the child: the library prints freely on damaged files.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], ReportFd);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, programName.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        result.reason =
            QStringLiteral("无法启动转换进程：%1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return result;
    }

    // Why the parent ended the watch. The value stays None when the child closed the pipe itself.
    enum class Stop { None, Cancelled, Silent, Memory };
    Stop stop = Stop::None;
    bool copied = false; // the new file is complete: no stopping it now
    bool outOfMemory = false;
    bool heard = false;
    QByteArray finalLine; // "done ..." or "failed ..."
    qint64 done = 0;
    qint64 total = 0;
    QByteArray buffer;
    QElapsedTimer silence;
    silence.start();
    for (bool open = true; open;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, PollMs);
        if (ready > 0) {
            char chunk[4096];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            // End-of-file or a real read error ends the loop; EINTR and EAGAIN are simply tried
            // again on the next turn.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                open = false;
            else if (n > 0)
                buffer.append(chunk, n);
        }
        // Only complete lines are handled; a partial line waits in buffer. Every complete line,
        // known or not, counts as heard and restarts the silence timer.
        for (qsizetype end; (end = buffer.indexOf('\n')) >= 0;) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            heard = true;
            silence.restart();
            if (line.startsWith("progress ")) {
                const QList<QByteArray> parts = line.split(' ');
                done = parts.value(1).toLongLong();
                total = parts.value(2).toLongLong();
            } else if (line == "copied") {
                copied = true;
            } else if (line == "memory") {
                outOfMemory = true;
            } else if (line.startsWith("done ") || line.startsWith("failed ")) {
                finalLine = line;
            }
        }
        // Lines that arrived in the same turn as end-of-file are handled first, so a final "done"
        // is never lost.
        if (!open)
            break;
        // The checks run in order: cancel, ignored once copied; silence longer than silenceMs,
        // also ignored once copied; then resident memory above MemoryLimit, checked even after
        // copied. progress is called every turn, even with nothing new, so roughly every 100 ms.
        if (progress && !progress(done, total) && !copied)
            stop = Stop::Cancelled;
        else if (!copied && silence.elapsed() > silenceMs)
            stop = Stop::Silent;
        else if (residentBytes(pid) > MemoryLimit)
            stop = Stop::Memory;
        if (stop != Stop::None) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    // The child is reaped in every case, with EINTR retried, so that no zombie remains and status
    // is valid below.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Once the child says done, data.mdb is the new store, however it ends.
    if (stop == Stop::None && finalLine.startsWith("done ")) {
        const QList<QByteArray> parts = finalLine.split(' ');
        result.outcome = Result::Outcome::Converted;
        result.rows = parts.value(1).toLongLong();
        result.backup = QString::fromUtf8(QByteArray::fromPercentEncoding(parts.value(2)));
        return result;
    }
    // What the child left half made goes; the Jet file was never touched.
    jetconvert::discardWork(path);
    if (stop == Stop::Cancelled) {
        result.outcome = Result::Outcome::Cancelled;
        return result;
    }
    result.outcome = Result::Outcome::Damaged;
    // Reasons are chosen in order: memory (seen by the parent or reported by the child), silence,
    // the child's own "failed" text, death by a signal, then exit code 127 with no line heard,
    // taken as the program not starting. Example: MemoryLimit >> 20 turns 1 GiB into 1024 MB.
    if (stop == Stop::Memory || outOfMemory) {
        result.reason = QStringLiteral("读取时所需内存超过 %1 MB 的上限").arg(MemoryLimit >> 20);
    } else if (stop == Stop::Silent) {
        // Rounds up to whole seconds: 30500 ms reads as 31.
        result.reason = QStringLiteral("读取 %1 秒没有进展，已停止").arg((silenceMs + 999) / 1000);
    } else if (finalLine.startsWith("failed ")) {
        result.outcome = Result::Outcome::Failed;
        // mid(7) skips the "failed " prefix before decoding.
        result.reason = QString::fromUtf8(QByteArray::fromPercentEncoding(finalLine.mid(7)));
    } else if (WIFSIGNALED(status)) {
        result.reason = QStringLiteral("读取时转换进程异常终止（%1）").arg(signalName(WTERMSIG(status)));
    } else if (!heard && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        result.outcome = Result::Outcome::Failed;
        result.reason = QStringLiteral("无法启动转换进程 %1").arg(program);
    } else {
        result.reason = QStringLiteral("读取时转换进程意外退出（退出码 %1）").arg(WEXITSTATUS(status));
    }
    return result;
}

} // namespace jetchild
