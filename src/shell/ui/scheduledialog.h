#pragma once

#include "common/sourcetable.h"

#include <QDialog>
#include <QTime>
#include <array>

class Platform;
class QCheckBox;
class QTimeEdit;

// 定时查询: the daily run of the window, on or off, its time of day and its
// sources. OK with the run on and no source ticked says so and keeps the
// dialog open.
class ScheduleDialog : public QDialog {
    Q_OBJECT
public:
    using SourcesOn = std::array<bool, sourcetable::SourceCount>;

    ScheduleDialog(Platform& platform, bool enabled, QTime time, const SourcesOn& sources,
                   QWidget* parent = nullptr);

    bool enabled() const;
    QTime time() const;
    SourcesOn sources() const;

    void accept() override;

private:
    Platform& platform_;
    QCheckBox* enabled_ = nullptr;
    QTimeEdit* time_ = nullptr;
    std::array<QCheckBox*, sourcetable::SourceCount> sources_{};
};
