#pragma once

#include "shell/ui/tform1.h"
#include "support/formpart.h"

// The main window's state that no widget shows, for tests and benchmark
// programs, and the private steps they drive directly. The only class TForm1
// lets in; widgets are found by object name with part<T>().
class FormInside {
public:
    explicit FormInside(TForm1& f)
        : form(f), adoc(f.adoc), sd(f.sd), app_version(f.app_version), update_reply(f.update_reply),
          curve_tag(f.curve_tag), curve_name(f.curve_name), history_site(f.history_site),
          scheduler(f.scheduler), run_record(f.run_record), unloaded_sites(f.unloaded_sites) {}

    TForm1& form;

    std::unique_ptr<HistoryStore>& adoc;
    QString& sd;
    QString& app_version;
    QString& update_reply;
    int& curve_tag;
    QString& curve_name;
    QString& history_site;
    QueryScheduler& scheduler;
    saverun::RunRecord& run_record;
    QStringList& unloaded_sites;

    void DrawHistoryCurve() { form.DrawHistoryCurve(); }
    // As if a run over the first rows had just completed every step with a
    // new value (the cells hold what the test puts there).
    void ranOver(int rows) {
        scheduler.start(rows);
        run_record.start(scheduler.run(), rows);
        for (int r = 0; r < rows; ++r)
            for (int s = 0; s < sourcetable::SourceCount; ++s)
                run_record.stepDone(scheduler.run(), r, s, true);
    }
    HistoryStore& historyStore() { return form.historyStore(); }
};

inline FormInside inside(TForm1& form) {
    return FormInside(form);
}
// Tests read a window they were handed as const the same way.
inline FormInside inside(const TForm1& form) {
    return FormInside(const_cast<TForm1&>(form));
}
