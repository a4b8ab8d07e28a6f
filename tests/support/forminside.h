#pragma once

#include "shell/ui/tform1.h"

// The main window's inside, for tests and benchmark programs: every widget
// and field by its name, and the private steps they drive directly. The only
// class TForm1 lets in.
class FormInside {
public:
    explicit FormInside(TForm1& f)
        : form(f), Panel1(f.Panel1), quanxuan(f.quanxuan), baidu(f.baidu), google(f.google), yahoo(f.yahoo),
          sogou(f.sogou), pr(f.pr), alexa(f.alexa), SpeedButton1(f.SpeedButton1),
          SpeedButton2(f.SpeedButton2), SpeedButton3(f.SpeedButton3), SpeedButton4(f.SpeedButton4),
          Panel2(f.Panel2), lv(f.lv), sites(f.sites), history_p(f.history_p), lv2(f.lv2), history(f.history),
          quxian_p(f.quxian_p), Chart1(f.Chart1), sb(f.sb), sbPanel0(f.sbPanel0), sbPanel1(f.sbPanel1),
          pm1(f.pm1), N2(f.N2), N4(f.N4), Google1(f.Google1), N5(f.N5), N7(f.N7), N9(f.N9), N18(f.N18),
          N19(f.N19), N21(f.N21), N22(f.N22), pm2(f.pm2), N1(f.N1), N6(f.N6), pm3(f.pm3), N16(f.N16), N17(f.N17), N10(f.N10), N11(f.N11),
          N12(f.N12), N13(f.N13), N14(f.N14), N15(f.N15), timer(f.timer), baocun(f.baocun),
          show_update(f.show_update), ImageList1(f.ImageList1), ImageList2(f.ImageList2), Form2(f.Form2),
          xml(f.xml), adoc(f.adoc), sd(f.sd), csv_sd(f.csv_sd), app_version(f.app_version), update_reply(f.update_reply),
          curve_tag(f.curve_tag), curve_name(f.curve_name), history_site(f.history_site),
          scheduler(f.scheduler), skip_source(f.skip_source), query_url(f.query_url), url_head(f.url_head),
          mark_begin(f.mark_begin), mark_end(f.mark_end), unloaded_sites(f.unloaded_sites),
          sbProgress(f.sbProgress), sbProgressText(f.sbProgressText), progress(f.progress) {}

    TForm1& form;

    QFrame*& Panel1;
    QCheckBox*& quanxuan;
    QCheckBox*& baidu;
    QCheckBox*& google;
    QCheckBox*& yahoo;
    QCheckBox*& sogou;
    QCheckBox*& pr;
    QCheckBox*& alexa;
    QToolButton*& SpeedButton1;
    QToolButton*& SpeedButton2;
    QToolButton*& SpeedButton3;
    QToolButton*& SpeedButton4;
    QFrame*& Panel2;
    ReportListView*& lv;
    ReportTableModel*& sites;
    QFrame*& history_p;
    ReportListView*& lv2;
    ReportTableModel*& history;
    QFrame*& quxian_p;
    ChartWidget*& Chart1;
    QStatusBar*& sb;
    QLabel*& sbPanel0;
    QLabel*& sbPanel1;
    QMenu*& pm1;
    QAction*& N2;
    QAction*& N4;
    QAction*& Google1;
    QAction*& N5;
    QAction*& N7;
    QAction*& N9;
    QAction*& N18;
    QAction*& N19;
    QAction*& N21;
    QAction*& N22;
    QMenu*& pm2;
    QAction*& N1;
    QAction*& N6;
    QMenu*& pm3;
    QAction*& N16;
    QAction*& N17;
    QAction*& N10;
    QAction*& N11;
    QAction*& N12;
    QAction*& N13;
    QAction*& N14;
    QAction*& N15;
    QTimer*& timer;
    QTimer*& baocun;
    QTimer*& show_update;
    QList<QIcon>& ImageList1;
    QList<QIcon>& ImageList2;
    TForm2*& Form2;
    std::unique_ptr<SiteConfig>& xml;
    std::unique_ptr<HistoryStore>& adoc;
    QString& sd;
    QString& csv_sd;
    QString& app_version;
    QString& update_reply;
    int& curve_tag;
    QString& curve_name;
    QString& history_site;
    QueryScheduler& scheduler;
    bool& skip_source;
    QString& query_url;
    QString& url_head;
    QString& mark_begin;
    QString& mark_end;
    QStringList& unloaded_sites;
    QProgressBar*& sbProgress;
    QLabel*& sbProgressText;
    RunProgress& progress;

    void DrawHistoryCurve() { form.DrawHistoryCurve(); }
    HistoryStore& historyStore() { return form.historyStore(); }
    const QString& configPath() const { return form.config_path; }
    const QString& dataPath() const { return form.data_path; }
};

inline FormInside inside(TForm1& form) {
    return FormInside(form);
}
// Tests read a window they were handed as const the same way.
inline FormInside inside(const TForm1& form) {
    return FormInside(const_cast<TForm1&>(form));
}
