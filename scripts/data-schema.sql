-- The empty history database data.mdb: table Data, one row per site per saved
-- run. The Sogou count is kept in pr and the PageRank in sogou. riqi holds
-- "YYYY-MM-DD HH:MM:SS" text, which sorts in time order.
CREATE TABLE IF NOT EXISTS Data (
    编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    site TEXT,
    riqi TEXT,
    baidu INT,
    google INT,
    yahoo INT,
    sogou INT,
    pr INT NULL DEFAULT 0,
    alexa INT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS Data_site_riqi ON Data(site COLLATE NOCASE, riqi);
-- The schema version (HistoryStore::SchemaVersion): the program upgrades a
-- data.mdb with a smaller number and refuses one with a larger number.
PRAGMA user_version = 2;
