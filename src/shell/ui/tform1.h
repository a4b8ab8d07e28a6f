#pragma once

// The main window's widgets, menu items and fields keep short names, which
// are also their object names. What each one is, and its caption:
//
//   TForm1        the main window                      "Tarnwick专用SEO软件系列之-Quorvane ..."
//   Panel1        toolbar panel                        check boxes and tool buttons
//   quanxuan      check box 全选 (select all)          "全选"
//   baidu .. alexa  one check box per query source     see common/sourcetable.h
//   SpeedButton1  start a run                          "开始统计"
//   SpeedButton2  stop the run                         "停止统计"
//   SpeedButton3  save the results                     "保存结果"
//   SpeedButton4  add a site                           "添加站点"
//   Panel2, lv    site area, site table                the sites and their cells
//   history_p, lv2  history area, history table        the shown site's saved rows
//   quxian_p      曲线 (curve) panel                   holds Chart1, the history chart
//   sb            status bar                           "状态" and the message panel
//   Form2         the add-site dialog                  "添加网站"
//   pm1           site table's context menu
//     N2          open the site                        "浏览" + domain
//     N4, Google1, N5, N7  a source's "site:" page     "百度收录详细" .. "搜狗收录详细"
//     N9          separator
//     N18         remove the site                      "删除此站点"
//     N19         add a site                           "添加新站点"
//     N20         separator
//     N21         import a site list                   "导入站点列表..."
//     N22         export all history as CSV            "导出全部历史(CSV)..."
//     N23         separator
//     N24         the proxy settings                   "网络设置..."
//     N25         separator
//     N26         convert an Access data.mdb again     "转换 Access 格式的 data.mdb..."
//     N27         separator
//     N28         the daily run                        "定时查询..."
//   pm2           history table's context menu
//     N1          delete the selected history row      "删除选中的历史记录"
//     N3          separator
//     N6          export the site's history as CSV     "导出此站点历史(CSV)..."
//   pm3           chart's context menu
//     N16         save the chart as JPEG               "保存当前曲线图(JPG)"
//     N17         separator
//     N10 .. N15  one curve per source                 "百度历史收录曲线" .. (sourcetable)
//   timer         scheduler tick, 200 ms
//   baocun        保存 (save): the save request, 50 ms
//   show_update   update reply, looked at after 1000 ms
//   adoc          the history store (data.mdb)
//   xml           the site list (config.xml)
//   riqi          日期 (date): a history row's date field
//   sd, csv_sd    the last JPEG and CSV file names chosen
//   siteView      the site table as lv shows it        sorted by a column, filtered by domain
//   siteFilter    the filter field above lv (Ctrl+F)   hidden until asked for
//   startKey, stopKey, saveKey, filterKey, closeKey, menuKey
//                 window shortcuts                     F5, Shift+F5, Ctrl+S, Ctrl+F, Ctrl+Q, Shift+F10

#include "common/sourcetable.h"
#include "common/ui/platform.h"
#include "common/workerchannel.h"
#include "history/saverun.h"
#include "query/proxy.h"
#include "query/runprogress.h"
#include "query/scheduler.h"
#include "shell/settings.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <exception>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolButton;

class ChartWidget;
class HistoryStore;
class SiteConfig;
class ReportListView;
class ReportTableModel;
class SiteSortFilter;
class TForm2;

// The application title: the taskbar text and the error box's caption.
inline const QString AppTitle = QStringLiteral("TarnSEOQuorvane");

// The main window. It owns the widgets, timers and fields of the tool, all
// private, and keeps each handler as a thin slot that applies what the
// window-free units of each folder answer (the scheduler, saving a run,
// filling the curve). Its handlers are grouped by subsystem in the
// tform1_*.cpp files next to this one. Tests find the widgets by object name.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;

    Platform& platform() const { return platform_; }
    QString applicationDirectory() const { return platform_.applicationDirectory(); }

    // Status bar panel 1, the message panel.
    void setStatusText(const QString& text);
    QString statusText() const;

    // Shows a failure in the error box (message, application title, error
    // icon, OK); the application goes on.
    void showErrorBox(const QString& message);

    // Runs a handler; a failure that leaves it ends in the error box.
    template <class F> void guarded(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            showErrorBox(QString::fromUtf8(e.what()));
        }
    }

    // The current local date and time as a date cell text.
    QString nowText() const;

    // ---- handlers that tests drive directly ----
    // sites: config.xml
    // Appends the site table's last row to config.xml. Throws when config.xml
    // cannot be written; the table then stays as config.xml has it (the added
    // row goes again).
    void AddSiteToConfig();
    // Writes config.xml from these domains (and the sites a start never
    // reached after them); throws when it cannot be written. The caller
    // changes the table only once this has succeeded.
    void RewriteConfig(QStringList domains);
    // The site table's domains, in row order.
    QStringList listedDomains() const;
    // sites: editing
    // SpeedButton4, N19: shows the add-site dialog.
    void SpeedButton4Click();
    // shell: browser shortcuts
    // Before pm1 shows: N2's caption names the selected site.
    void pm1Popup();
    // Double click on lv: Baidu's "site:" page of the selected site.
    void lvDblClick();

    // query engine
    // SpeedButton1: starts a run over every site row.
    void SpeedButton1Click();
    // timer: one scheduler tick.
    void TimerTimer();
    // Drops every request in flight for good: their results are never applied.
    void abandonQueries();

    // history
    // baocun: asks whether to save the run and saves it into data.mdb.
    void baocunTimer();
    // A click on lv: the selected site's history in lv2 and its curve.
    void lvClick();
    // The history list and chart of history_site as data.mdb now holds it.
    void showHistory();
    // N1: deletes the history row selected in lv2.
    void N1Click();

    // chart
    // Before pm3 shows: the shown curve's item is checked.
    void pm3Popup();
    // N10..N15: shows the curve of the chosen item.
    void N10Click(QAction* sender);
    // N16: saves the chart as a JPEG file.
    void N16Click();

    // site list import and history export (CSV)
    // N21: adds the sites of a text file to the table and config.xml.
    void N21Click();
    // N22: exports every site's history as CSV.
    void N22Click();
    // N24 网络设置...: the proxy every request goes through.
    void N24Click();
    // N26: offers the conversion of an Access data.mdb again, also of one
    // found damaged before; on success the sites' latest values are loaded.
    void N26Click();
    // N28 定时查询...: the daily run while the window is open.
    void N28Click();
    // dingshi: starts the daily run when it is due.
    void dingshiTimer();

    // keyboard
    // Ctrl+F: shows the filter field above lv and puts the focus in it.
    void showSiteFilter();
    // Escape in the filter field: clears the filter and hides the field.
    void hideSiteFilter();
    // Shift+F10, Menu: the context menu of the focused table or the chart.
    void openFocusedMenu();
    // Ctrl+Q: closes the window as its close button does.
    void closeWindow() { close(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // shell
    // Start-up: the history database, the site list and the update check.
    void FormCreate();
    // Closing: stops the run as the stop button does.
    void FormClose();
    // Hints in the status bar while the mouse is over a table or the chart.
    void lvMouseMove();
    void lv2MouseMove();
    void Chart1MouseMove();
    // N18: removes the selected site after asking.
    void N18Click();
    // N2: opens the selected site in the browser.
    void N2Click();
    // N4, Google1, N5, N7: opens a source's "site:" page of the selected site.
    void sourcePageClick(int source);
    // Asks the update service in the background.
    void startUpdateCheck();
    // show_update: offers a newer version if the reply names one.
    void show_updateTimer();
    // quanxuan: every source check box follows it.
    void quanxuanClick();
    // SpeedButton2: stops the run; a request in flight still completes.
    void SpeedButton2Click();
    // Completion of a worker's step, on the UI thread; run is the run it was started in.
    // The run is the latest and has not ended or been stopped.
    bool runGoesOn(int run) const;
    void queryStepDone(int run, int row, int step);
    // SpeedButton3: the save request.
    void SpeedButton3Click();
    // Up or down in lv: the history of the row selected before the move.
    void lvKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // N6: exports the shown site's history as CSV.
    void N6Click();

private:
    // Tests look at the state no widget shows through this one class.
    friend class FormInside;

    // The store, opened on first use: a data.mdb that could not be opened at
    // start is tried again, so its failure reaches whoever needs the data.
    HistoryStore& historyStore();
    void openHistoryDatabase(); // start-up steps 3 and 4
    // Before the store opens at start: offers to carry an Access data.mdb
    // over, unless that same file was found damaged before.
    void convertJetDataMdb();
    // The question and the conversion; true when data.mdb is now the new store.
    bool askToConvertJet();
    void loadLatestValues(int row, const QString& domain); // start-up step 6, the value cells
    // Redraws the chart with history_site's curve of curve_tag.
    void DrawHistoryCurve();
    // Opens an address for the selected site row; silent when none is.
    void openForSelectedSite(const std::function<QString(const QString& domain)>& address);

    void buildWidgets();
    void buildMenus();
    void connectHandlers();
    // Per-subsystem set-up, run once by the constructor after the widgets exist.
    void setUpQuery();
    void setUpChart();
    void setUpSiteEditing();
    void setUpKeyboard();
    // Shows only the sites whose domain holds text; the status says how many.
    void applySiteFilter(const QString& text);
    // The end of a run: the timer stops, the status says so, a save is asked for.
    void endRun();
    // Starts a run over every site row; false when there is none.
    bool startRun();
    // Whether a run, its save or a modal dialog is under way: the daily run waits.
    bool runUnderWay() const;
    // runs.log gets the ended run's line, once per run.
    void logRun(int saved, bool saveFailed, bool unattended);
    // The save dialog for a file of one kind: starts at lastName, adds the
    // suffix when the chosen name has none and keeps that name in lastName.
    // Nothing when the user cancels.
    // The first time in a session it starts in the folder kept under
    // folderKey with the suggested name; the chosen folder is kept there.
    std::optional<QString> askSavePath(QString& lastName, Settings::Key folderKey, const QString& suggested,
                                       const QString& filterTitle, const QString& suffix);
    // settings.ini: applied once the widgets exist, taken back and written at close.
    void applySettings();
    void keepSettings();
    // Keeps a chosen file's folder as the next start folder of its dialog.
    void keepFolder(Settings::Key folderKey, const QString& chosenFile);
    // The proxy kept in settings.ini, and keeping one there.
    ProxySetting proxySetting() const;
    void keepProxySetting(const ProxySetting& proxy);
    // Writes the history of one site, or of all when site is null, to a CSV file.
    void exportHistoryCsv(const QString* site);
    // The run's progress in the status bar, right of the two panels.
    void showProgress();

    Platform& platform_;
    // In the application directory, fixed for the life of the window.
    const QString config_path;
    const QString data_path;

    // ---- widgets (see the list at the top) ----
    QFrame* Panel1 = nullptr;
    QCheckBox* quanxuan = nullptr;
    std::array<QCheckBox*, sourcetable::SourceCount> sourceBoxes{}; // baidu .. alexa
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;

    QFrame* Panel2 = nullptr;
    ReportListView* lv = nullptr;
    ReportTableModel* sites = nullptr;  // rows of lv, in the list's own order
    SiteSortFilter* siteView = nullptr; // sites as lv shows them
    QLineEdit* siteFilter = nullptr;

    QFrame* history_p = nullptr;
    ReportListView* lv2 = nullptr;
    ReportTableModel* history = nullptr; // lines of lv2

    QFrame* quxian_p = nullptr;
    ChartWidget* Chart1 = nullptr;

    QStatusBar* sb = nullptr;
    QLabel* sbPanel0 = nullptr;
    QLabel* sbPanel1 = nullptr;
    QProgressBar* sbProgress = nullptr; // shown during a run
    QLabel* sbProgressText = nullptr;   // sites done and the domain; the summary after a run

    QMenu* pm1 = nullptr;
    QAction* N2 = nullptr;
    std::array<QAction*, sourcetable::SourceCount> sourcePageItems{}; // N4 ..; none for the rank service
    QAction* N18 = nullptr;
    QAction* N19 = nullptr;
    QAction* N21 = nullptr;
    QAction* N22 = nullptr;
    QAction* N24 = nullptr;
    QAction* N26 = nullptr;
    QAction* N28 = nullptr;

    QMenu* pm2 = nullptr;
    QAction* N1 = nullptr;
    QAction* N6 = nullptr;

    QMenu* pm3 = nullptr;
    QAction* N16 = nullptr;
    std::array<QAction*, sourcetable::SourceCount> curveItems{}; // N10 .. N15

    QAction* startKey = nullptr;
    QAction* stopKey = nullptr;
    QAction* saveKey = nullptr;
    QAction* filterKey = nullptr;
    QAction* closeKey = nullptr;
    QAction* menuKey = nullptr;

    QTimer* timer = nullptr;
    QTimer* baocun = nullptr;
    QTimer* show_update = nullptr;
    QTimer* dingshi = nullptr; // checks whether the daily run is due

    TForm2* Form2 = nullptr; // created hidden by setUpSiteEditing

    // ---- components without a face ----
    std::unique_ptr<SiteConfig> xml;
    std::unique_ptr<HistoryStore> adoc;
    QString sd;
    QString csv_sd;
    Settings settings; // settings.ini in the data folder

    // ---- state fields ----
    QString app_version;
    QString update_reply;
    int curve_tag = 0;
    QString curve_name;
    QString history_site;
    QueryScheduler scheduler;      // cur_site, site_total, engine_step, the busy flags, the run
    RunProgress progress;          // what the status bar shows of the run
    saverun::RunRecord run_record; // what each step of the latest run got, and what is saved
    // The run the daily schedule started: its sources, and its save goes
    // without a question. Cleared when it has been saved.
    bool scheduled_run = false;
    std::optional<QueryScheduler::SourcesOn> run_sources;
    QDateTime run_started; // for runs.log
    bool run_logged = true;
    bool saving = false;

    // Sites of config.xml that a start-up stopped part-way never put into the
    // table; a rewrite keeps them after the table's rows.
    QStringList unloaded_sites;

    WorkerLink worker_link; // workers -> UI thread; closed when the window goes
};
