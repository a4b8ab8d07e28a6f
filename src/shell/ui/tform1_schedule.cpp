// The daily run of the main window: its dialog, and the check that starts it
// when it is due.
#include "shell/ui/tform1.h"

#include "shell/commandline.h"
#include "shell/dailyschedule.h"
#include "shell/ui/scheduledialog.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>

namespace {

using Key = Settings::Key;

dailyschedule::Schedule scheduleOf(const Settings& settings) {
    dailyschedule::Schedule s;
    s.enabled = settings.boolValue(Key::ScheduleEnabled);
    s.time = QTime(0, 0).addSecs(settings.intValue(Key::ScheduleMinute) * 60);
    return s;
}

} // namespace

bool TForm1::runUnderWay() const {
    // A modal box or dialog may be waiting for an answer about the last run.
    return timer->isActive() || baocun->isActive() || saving || QApplication::activeModalWidget() != nullptr;
}

void TForm1::N28Click() {
    const dailyschedule::Schedule current = scheduleOf(settings);
    const ScheduleDialog::SourcesOn sources =
        commandline::parseSources(settings.text(Key::ScheduleSources)).value_or(ScheduleDialog::SourcesOn{});
    ScheduleDialog dialog(platform(), current.enabled, current.time, sources, this);
    if (platform().execModal(&dialog) != QDialog::Accepted)
        return;
    settings.setValue(Key::ScheduleEnabled, dialog.enabled());
    settings.setValue(Key::ScheduleMinute, dialog.time().hour() * 60 + dialog.time().minute());
    const ScheduleDialog::SourcesOn chosen = dialog.sources();
    if (std::find(chosen.begin(), chosen.end(), true) != chosen.end())
        settings.setValue(Key::ScheduleSources, commandline::sourceList(chosen));
    // Only times from now on count: turning the run on (or moving it to an
    // earlier hour) does not start one for a time already past today.
    const dailyschedule::Schedule changed = scheduleOf(settings);
    settings.setValue(Key::ScheduleLastServed,
                      dailyschedule::latestSlot(changed, platform().now()).toString(Qt::ISODate));
    QString error;
    if (!settings.save(&error))
        showErrorBox(QStringLiteral("定时查询已生效，但无法保存到 settings.ini：%1").arg(error));
}

void TForm1::dingshiTimer() {
    const dailyschedule::Schedule schedule = scheduleOf(settings);
    const QDateTime now = platform().now();
    const QDate lastServed = QDate::fromString(settings.text(Key::ScheduleLastServed), Qt::ISODate);
    if (dailyschedule::decide(schedule, now, lastServed, runUnderWay()) != dailyschedule::Decision::Start)
        return; // a run under way is waited for: the next check asks again
    // The day counts as served from its start on, so a failure or a crash
    // does not start it over and over.
    settings.setValue(Key::ScheduleLastServed,
                      dailyschedule::latestSlot(schedule, now).toString(Qt::ISODate));
    settings.save();
    const auto sources = commandline::parseSources(settings.text(Key::ScheduleSources));
    if (!sources) {
        setStatusText(QStringLiteral("定时查询没有选择查询项目，未开始"));
        return;
    }
    scheduled_run = true;
    run_sources = *sources;
    if (!startRun()) {
        scheduled_run = false;
        run_sources.reset();
        setStatusText(QStringLiteral("定时查询没有需要查询的站点，未开始"));
        return;
    }
    setStatusText(QStringLiteral("定时查询已开始（每天 %1），结果将自动保存")
                      .arg(schedule.time.toString(QStringLiteral("HH:mm"))));
}
