#include "history/csvexport.h"

#include "shell/quorvaneerror.h"
#include "sites/cellvalue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace csvexport {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file written under a temporary name beside its target, flushed to disk
// and renamed over the target by commit(); until then the target is not
// touched. Without commit() the temporary file is removed again.
class TempFileWriter {
public:
    explicit TempFileWriter(const QString& target) : target_(target) {
        const QFileInfo info(target);
        const QByteArray dir = QFile::encodeName(info.absolutePath());
        targetName_ = QFile::encodeName(info.absoluteFilePath());
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            tempName_ = dir + "/." + QFile::encodeName(info.fileName()) + '.' +
                        QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
            fd_ = ::open(tempName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            throw QuorvaneError(
                QStringLiteral("无法创建文件 %1：%2").arg(QDir::toNativeSeparators(target), reason(errno)));
        // A replaced file keeps its permissions.
        struct stat st {};
        if (::stat(targetName_.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd_, st.st_mode & 07777);
    }

    ~TempFileWriter() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(tempName_.constData());
    }

    TempFileWriter(const TempFileWriter&) = delete;
    TempFileWriter& operator=(const TempFileWriter&) = delete;

    void write(const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failWrite(errno);
            }
            data += n;
            size -= n;
        }
    }

    void commit() {
        if (::fsync(fd_) != 0)
            failWrite(errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            failWrite(errno);
        if (::rename(tempName_.constData(), targetName_.constData()) != 0)
            failWrite(errno);
        committed_ = true;
        // The new name on disk too; a failure here loses nothing written.
        const QByteArray dir = QFile::encodeName(QFileInfo(target_).absolutePath());
        const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }

private:
    [[noreturn]] void failWrite(int error) const {
        throw QuorvaneError(
            QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(target_), reason(error)));
    }

    QString target_;
    QByteArray targetName_;
    QByteArray tempName_;
    int fd_ = -1;
    bool committed_ = false;
};

// Text gathered and handed to the file in large pieces.
constexpr qsizetype FlushChars = 32 * 1024;

} // namespace

QStringList header() {
    return {QStringLiteral("网站域名"), QStringLiteral("日 期"),    QStringLiteral("百度"),
            QStringLiteral("谷歌"),     QStringLiteral("雅虎"),     QStringLiteral("搜狗"),
            QStringLiteral("PR值"),     QStringLiteral("Alexa排名")};
}

void appendField(QString& line, QStringView field) {
    bool quote = false;
    for (QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        line += field;
        return;
    }
    line += u'"';
    for (QChar c : field) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

qint64 writeHistory(HistoryStore& store, const QString* site, const QString& path) {
    TempFileWriter file(path);
    QString pending;
    pending.reserve(FlushChars + 1024);
    const auto flush = [&] {
        const QByteArray utf8 = pending.toUtf8();
        file.write(utf8.constData(), utf8.size());
        pending.clear();
    };
    const auto endLine = [&] {
        pending += u"\r\n";
        if (pending.size() >= FlushChars)
            flush();
    };

    file.write("\xEF\xBB\xBF", 3);
    const QStringList captions = header();
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (i)
            pending += u',';
        appendField(pending, captions[i]);
    }
    endLine();

    qint64 rows = 0;
    store.eachRow(site, [&](const HistoryStore::ExportRow& row) {
        appendField(pending, row.site);
        pending += u',';
        appendField(pending, row.riqi);
        for (const QString& v : row.values) {
            pending += u',';
            appendField(pending, cellvalue::historyText(v));
        }
        endLine();
        ++rows;
    });
    flush();
    file.commit();
    return rows;
}

} // namespace csvexport
