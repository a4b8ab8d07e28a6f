/*
 * Builds the daily-run dialog from the caller's current values: an on/off check box, an HH:mm time
 * edit, and one check box per entry of sourcetable::sources. The boxes are kept in sources_ in
 * table order, so index s matches source s in both the constructor and sources(). The getters read
 * the widgets back, and accept refuses to close while the run is on and no source is ticked.
 */
#include "shell/ui/scheduledialog.h"

#include "common/ui/platform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

ScheduleDialog::ScheduleDialog(Platform& platform, bool enabled, QTime time, const SourcesOn& sources,
                               QWidget* parent)
    : QDialog(parent), platform_(platform) {
    setObjectName(QStringLiteral("ScheduleDialog"));
    setWindowTitle(QStringLiteral("定时查询"));
    auto* layout = new QVBoxLayout(this);

    enabled_ = new QCheckBox(QStringLiteral("每天定时查询全部站点（窗口打开时自动开始并保存）"), this);
    enabled_->setObjectName(QStringLiteral("scheduleEnabled"));
    enabled_->setChecked(enabled);
    layout->addWidget(enabled_);

    auto* form = new QFormLayout;
    time_ = new QTimeEdit(time, this);
    time_->setObjectName(QStringLiteral("scheduleTime"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("查询时间："), time_);
    layout->addLayout(form);

    auto* box = new QGroupBox(QStringLiteral("查询项目"), this);
    auto* row = new QHBoxLayout(box);
    for (int s = 0; s < sourcetable::SourceCount; ++s) {
        const sourcetable::Source& source = sourcetable::sources[size_t(s)];
        auto* c = new QCheckBox(QString::fromUtf16(source.boxCaption), box);
        // Each box is named schedule_ followed by its source's box name, so it can be found by
        // object name.
        c->setObjectName(QStringLiteral("schedule_") + QLatin1String(source.boxName));
        c->setChecked(sources[size_t(s)]);
        row->addWidget(c);
        sources_[size_t(s)] = c;
    }
    layout->addWidget(box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ScheduleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScheduleDialog::reject);
    layout->addWidget(buttons);
}

bool ScheduleDialog::enabled() const {
    return enabled_->isChecked();
}

QTime ScheduleDialog::time() const {
    // Rebuilds the time from hour and minute only, dropping seconds, e.g. 08:30:45 becomes
    // 08:30:00.
    return QTime(time_->time().hour(), time_->time().minute());
}

ScheduleDialog::SourcesOn ScheduleDialog::sources() const {
    // Value-initialised, so every entry starts false before the loop fills it in.
    SourcesOn on{};
    for (int s = 0; s < sourcetable::SourceCount; ++s)
        on[size_t(s)] = sources_[size_t(s)]->isChecked();
    return on;
}

void ScheduleDialog::accept() {
    const SourcesOn on = sources();
    // A run that is off may have no source ticked; only an enabled run with every box clear is
    // refused, after which the dialog stays open with its values.
    if (enabled() && std::find(on.begin(), on.end(), true) == on.end()) {
        platform_.messageBox(this, QStringLiteral("请至少选择一个查询项目。"), QStringLiteral("信息提示"),
                             Platform::Icon::Information, Platform::Buttons::Ok);
        return;
    }
    QDialog::accept();
}
