/*
 * Moves planner wisdom between FFTW and a text file with a header line, using
 * FourierTransformWrapper for both directions. One mutex-guarded state remembers, per path, what
 * the load returned and how many plan pairs existed then. Save compares that count with the
 * current one, so a process that loaded first and planned nothing new skips the write.
 */
#include "vorlen/fft/TransformPlanStore.h"

#include <map>
#include <mutex>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "vorlen/fft/FourierTransformWrapper.h"

namespace {

struct StoreState
{
    std::mutex mutex;
    // path -> the result of its load
    std::map<QString, bool> loaded;
    // path -> plan pairs made when it was last loaded or saved
    std::map<QString, int64_t> planCount;
};

StoreState& State()
{
    static StoreState state;
    return state;
}

} // namespace

namespace TransformPlanStore {

QString DefaultPath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        return QString();
    return cache + QStringLiteral("/Morvane/Vorlen 2/fftwf-wisdom");
}

bool Load(QString const& path)
{
    if (path.isEmpty())
        return false;
    StoreState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (auto found = state.loaded.find(path); found != state.loaded.end())
        return found->second;
    bool ok = false;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaximumBytes) {
        // The file may grow after the size check, so one byte beyond the limit is requested:
        // getting 33554433 bytes means it is too large.
        const QByteArray text = file.read(kMaximumBytes + 1);
        const QByteArray header(kFileHeader);
        if (text.size() <= kMaximumBytes && text.startsWith(header))
            ok = FourierTransformWrapper::ImportPlanWisdom(text.mid(header.size()).toStdString());
    }
    // Failure is remembered too, so a file that appears later is not read by this process.
    state.loaded[path] = ok;
    state.planCount[path] = FourierTransformWrapper::PlanSetsMade();
    return ok;
}

bool Save(QString const& path)
{
    if (path.isEmpty())
        return false;
    StoreState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Taken before the export: if another thread plans in between, the stored count stays behind
    // and the next Save writes again.
    const int64_t made = FourierTransformWrapper::PlanSetsMade();
    if (auto known = state.planCount.find(path); known != state.planCount.end() && known->second == made)
        return true;
    const std::string text = kFileHeader + FourierTransformWrapper::ExportPlanWisdom();
    if (qint64(text.size()) > kMaximumBytes)
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // Updated only after the commit, so a failed save is retried by the next call.
    state.planCount[path] = made;
    return true;
}

} // namespace TransformPlanStore
