// config.xml loading: never a crash, and whatever loads comes back as loaded
// through a rewrite and through an add.
#include "common/quorvaneerror.h"
#include "sites/siteconfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

// In memory where possible: every save syncs its file.
QString tempDir() {
    static QTemporaryDir shm(QStringLiteral("/dev/shm/fuzz_config.XXXXXX"));
    static QTemporaryDir tmp;
    const QTemporaryDir& dir = shm.isValid() ? shm : tmp;
    if (!dir.isValid())
        std::abort();
    return dir.path();
}

QStringList sites(const SiteConfig& c) {
    QStringList out;
    for (const auto& e : c.entries())
        if (e)
            out << *e;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = tempDir() + QStringLiteral("/config.xml");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    SiteConfig loaded(path);
    try {
        loaded.load();
    } catch (const QuorvaneError&) {
        return 0;
    }
    const QStringList domains = sites(loaded);

    SiteConfig rewritten(path);
    rewritten.rewrite(domains);
    SiteConfig back(path);
    back.load(); // a failure throws out of here: libFuzzer reports it
    if (sites(back) != domains)
        std::abort();

    if (!domains.isEmpty()) {
        back.addSite(domains.first());
        SiteConfig added(path);
        added.load();
        if (sites(added) != domains + QStringList{domains.first()} || sites(back) != sites(added))
            std::abort();
    }
    return 0;
}
