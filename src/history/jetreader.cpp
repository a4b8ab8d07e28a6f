#include "history/jetreader.h"

#include "common/quorvaneerror.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <mdbtools.h>

namespace {

// Memo values are converted into buffers of this size; a longer one is
// reported rather than cut short.
constexpr size_t MemoBufferSize = 1 << 20;

// Bit flags of a row's offset in a data page, and the offset itself.
constexpr int RowOffsetMask = 0x1fff;

// Jet's Date/Time counts days from 1899-12-30.
const QDate JetEpoch(1899, 12, 30);

JetValue::Kind kindOf(int type) {
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return JetValue::Kind::Integer;
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return JetValue::Kind::Real;
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_MONEY:
    case MDB_NUMERIC:
    case MDB_REPID:
        return JetValue::Kind::Text;
    case MDB_DATETIME:
        return JetValue::Kind::DateTime;
    default:
        return JetValue::Kind::Unsupported;
    }
}

QString cannotOpen(const QString& path, const QString& why) {
    return QStringLiteral("无法读取 Access 数据库 %1：%2").arg(QFileInfo(path).fileName(), why);
}

// Little-endian integers of a row, whatever the host.
qint64 signedLe(const unsigned char* p, int size) {
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    const quint64 sign = quint64(1) << (size * 8 - 1);
    return qint64((v ^ sign) - sign);
}

// The converter for a Jet 3 file's text: the Windows code page its header
// records, Chinese (GBK) when it records none or one this system cannot
// convert.
QByteArray jet3CharsetFor(int codePage) {
    if (codePage <= 0 || codePage == 936)
        return QByteArrayLiteral("CP936");
    const QByteArray name = "CP" + QByteArray::number(codePage);
    const iconv_t probe = iconv_open("UTF-8", name.constData());
    if (probe == iconv_t(-1))
        return QByteArrayLiteral("CP936");
    iconv_close(probe);
    return name;
}

QString takeGString(char* text) {
    QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

void (*allocationFailure)() = nullptr;

// GLib ends the process on a failed allocation with an error message; the
// message is how the failure can be told from any other end.
GLogWriterOutput logWriter(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if ((level & G_LOG_LEVEL_ERROR) && allocationFailure) {
        for (gsize i = 0; i < count; ++i)
            if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
                static const char wanted[] = "failed to allocate";
                const auto* text = static_cast<const char*>(fields[i].value);
                const size_t length = fields[i].length < 0 ? std::strlen(text) : size_t(fields[i].length);
                if (QByteArrayView(text, qsizetype(length))
                        .contains(QByteArrayView(wanted, sizeof wanted - 1)))
                    allocationFailure();
            }
    }
    return g_log_writer_default(level, fields, count, data);
}

} // namespace

void JetReader::onAllocationFailure(void (*report)()) {
    allocationFailure = report;
    g_log_set_writer_func(logWriter, nullptr, nullptr);
}

struct JetReader::Handle {
    MdbHandle* mdb = nullptr;
    std::vector<MdbCatalogEntry*> tables; // user tables
    // The tables of a file share one page buffer: the table whose page is in it.
    const void* pageOwner = nullptr;
};

namespace {

class MdbTable : public JetTable {
public:
    MdbTable(JetReader::Handle& handle, MdbTableDef* table)
        : handle_(handle), mdb_(handle.mdb), table_(table) {
        name_ = QString::fromUtf8(table->name);
        for (unsigned i = 0; i < table->num_cols; ++i) {
            const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            columns_.push_back({QString::fromUtf8(col->name), kindOf(col->col_type)});
        }
        fields_.resize(table->num_cols);
        mdb_rewind_table(table_);
    }
    ~MdbTable() override {
        if (handle_.pageOwner == this)
            handle_.pageOwner = nullptr;
        mdb_free_tabledef(table_);
    }

    QString name() const override { return name_; }
    const std::vector<JetColumn>& columns() const override { return columns_; }
    qint64 rowCount() const override { return table_->num_rows; }

    bool next(std::vector<JetValue>& row) override {
        // Another table has read since: this one's page comes back first.
        if (handle_.pageOwner != this && table_->cur_pg_num != 0 &&
            mdb_read_pg(mdb_, table_->cur_phys_pg) != mdb_->fmt->pg_size)
            throw QuorvaneError(QStringLiteral("表 %1 的数据页读不出来").arg(name_));
        handle_.pageOwner = this;
        if (!mdb_fetch_row(table_))
            return false;
        // mdb_fetch_row hands values out as text only; the row it has just
        // accepted is taken apart again for its raw bytes and empty fields.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb_, int(table_->cur_row) - 1, &start, &size) != 0)
            throw QuorvaneError(QStringLiteral("表 %1 的数据页已损坏").arg(name_));
        start &= RowOffsetMask;
        const int n = mdb_crack_row(table_, start, size, fields_.data());
        if (n < 0)
            throw QuorvaneError(QStringLiteral("表 %1 的一行记录已损坏").arg(name_));

        row.resize(columns_.size());
        for (auto& v : row)
            v = JetValue{};
        for (int i = 0; i < n && i < int(fields_.size()); ++i) {
            const MdbField& f = fields_[i];
            if (f.colnum < 0 || f.colnum >= int(columns_.size()))
                continue;
            const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, f.colnum));
            decode(*col, f, row[f.colnum]);
        }
        return true;
    }

private:
    void decode(const MdbColumn& col, const MdbField& f, JetValue& v) {
        if (col.col_type == MDB_BOOL) {
            // A Yes/No value lives in the row's null mask: set means Yes.
            v.kind = JetValue::Kind::Integer;
            v.integer = f.is_null ? 0 : 1;
            return;
        }
        if (f.is_null)
            return; // stays Null
        // A damaged row can give any start and size; only bytes inside the
        // page are ever looked at, whatever the type.
        if (f.start < 0 || f.siz < 0 || qint64(f.start) + f.siz > qint64(mdb_->fmt->pg_size)) {
            invalid(v, QStringLiteral("字段位置超出数据页（起点 %1，长度 %2）").arg(f.start).arg(f.siz));
            return;
        }
        const auto* bytes = static_cast<const unsigned char*>(mdb_->pg_buf) + f.start;
        const int size = f.siz;
        auto fixed = [&](int expected) {
            if (size == expected)
                return true;
            invalid(v, QStringLiteral("长度 %1 字节不符").arg(size));
            return false;
        };
        switch (col.col_type) {
        case MDB_BYTE:
            if (fixed(1))
                integer(v, bytes[0]);
            break;
        case MDB_INT:
            if (fixed(2))
                integer(v, signedLe(bytes, 2));
            break;
        case MDB_LONGINT:
        case MDB_COMPLEX:
            if (fixed(4))
                integer(v, signedLe(bytes, 4));
            break;
        case MDB_FLOAT:
            if (fixed(4)) {
                v.kind = JetValue::Kind::Real;
                v.real = mdb_get_single(mdb_->pg_buf, f.start);
            }
            break;
        case MDB_DOUBLE:
            if (fixed(8)) {
                v.kind = JetValue::Kind::Real;
                v.real = mdb_get_double(mdb_->pg_buf, f.start);
            }
            break;
        case MDB_DATETIME:
            // The stored double itself: mdbtools' own formatting of it is
            // wrong before 1900 and after 2700.
            if (fixed(8)) {
                const double days = mdb_get_double(mdb_->pg_buf, f.start);
                const QDateTime when = JetReader::dateTimeFromDays(days);
                if (when.isValid()) {
                    v.kind = JetValue::Kind::DateTime;
                    v.dateTime = when;
                } else {
                    invalid(v, QStringLiteral("日期值 %1 超出范围").arg(days, 0, 'g', 17));
                }
            }
            break;
        case MDB_TEXT: {
            // A UTF-8 character takes at most three bytes for each byte read.
            scratch_.resize(size_t(size) * 3 + 16);
            const int len = mdb_unicode2ascii(mdb_, reinterpret_cast<const char*>(bytes), size_t(size),
                                              scratch_.data(), scratch_.size());
            v.kind = JetValue::Kind::Text;
            v.text = QString::fromUtf8(scratch_.data(), len);
            break;
        }
        case MDB_MEMO: {
            char* text = mdb_col_to_string(mdb_, mdb_->pg_buf, f.start, MDB_MEMO, size);
            const size_t len = text ? strlen(text) : 0;
            if (len + 1 >= MemoBufferSize) {
                g_free(text);
                invalid(v, QStringLiteral("备注内容过长"));
            } else {
                v.kind = JetValue::Kind::Text;
                v.text = takeGString(text);
            }
            break;
        }
        case MDB_MONEY:
            if (fixed(8)) {
                v.kind = JetValue::Kind::Text;
                v.text = takeGString(mdb_money_to_string(mdb_, f.start));
            }
            break;
        case MDB_NUMERIC:
            v.kind = JetValue::Kind::Text;
            v.text = takeGString(mdb_numeric_to_string(mdb_, f.start, col.col_scale, col.col_prec));
            break;
        case MDB_REPID:
            if (fixed(16)) {
                v.kind = JetValue::Kind::Text;
                v.text = takeGString(mdb_uuid_to_string(mdb_->pg_buf, f.start));
            }
            break;
        default:
            v.kind = JetValue::Kind::Unsupported;
            break;
        }
    }

    static void integer(JetValue& v, qint64 i) {
        v.kind = JetValue::Kind::Integer;
        v.integer = i;
    }
    static void invalid(JetValue& v, const QString& why) {
        v.kind = JetValue::Kind::Invalid;
        v.text = why;
    }

    JetReader::Handle& handle_;
    MdbHandle* mdb_;
    MdbTableDef* table_;
    QString name_;
    std::vector<JetColumn> columns_;
    std::vector<MdbField> fields_;
    std::vector<char> scratch_;
};

} // namespace

JetReader::JetReader(const QString& path, const QByteArray& jet3Charset) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw QuorvaneError(cannotOpen(path, QStringLiteral("文件不存在")));
    if (QFile probe(path); !probe.open(QIODevice::ReadOnly))
        throw QuorvaneError(cannotOpen(path, QStringLiteral("文件打不开：%1").arg(probe.errorString())));
    // An absolute path: mdbtools looks for a name it cannot find along a
    // search path from the environment.
    MdbHandle* mdb = mdb_open(QFile::encodeName(info.absoluteFilePath()).constData(), MDB_NOFLAGS);
    if (!mdb)
        throw QuorvaneError(cannotOpen(path, QStringLiteral("文件已损坏或不是 Access 数据库")));
    auto fail = [&](const QString& why) {
        mdb_close(mdb);
        throw QuorvaneError(cannotOpen(path, why));
    };

    // mdb_open has set up its text conversions from environment variables;
    // these are the ones this program means, set before any name is read.
    mdb_iconv_close(mdb);
    const QByteArray jet3 = jet3Charset.isEmpty() ? jet3CharsetFor(mdb->f->code_page) : jet3Charset;
    const char* fileCharset = IS_JET3(mdb) ? jet3.constData() : "UTF-16LE";
    mdb->iconv_in = iconv_open("UTF-8", fileCharset);
    mdb->iconv_out = iconv_open(fileCharset, "UTF-8");
    if (mdb->iconv_in == iconv_t(-1) || mdb->iconv_out == iconv_t(-1))
        fail(QStringLiteral("不支持字符集 %1").arg(QString::fromLatin1(fileCharset)));
    mdb_set_bind_size(mdb, MemoBufferSize);

    GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
    if (!catalog)
        fail(QStringLiteral("读不出表的目录"));
    handle_ = new Handle;
    handle_->mdb = mdb;
    for (guint i = 0; i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            handle_->tables.push_back(entry);
    }
}

JetReader::~JetReader() {
    if (handle_) {
        mdb_close(handle_->mdb);
        delete handle_;
    }
}

int JetReader::jetVersion() const {
    return handle_->mdb->f->jet_version == MDB_VER_JET3 ? 3 : 4;
}

int JetReader::recordedCodePage() const {
    return handle_->mdb->f->code_page;
}

QStringList JetReader::tableNames() {
    QStringList names;
    for (const MdbCatalogEntry* entry : handle_->tables)
        names << QString::fromUtf8(entry->object_name);
    return names;
}

std::unique_ptr<JetTable> JetReader::openTable(const QString& name) {
    for (MdbCatalogEntry* entry : handle_->tables) {
        if (QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        MdbTableDef* table = mdb_read_table(entry);
        if (!table)
            throw QuorvaneError(QStringLiteral("表 %1 的定义读不出来").arg(name));
        if (!mdb_read_columns(table)) {
            mdb_free_tabledef(table);
            throw QuorvaneError(QStringLiteral("表 %1 的字段读不出来").arg(name));
        }
        return std::make_unique<MdbTable>(*handle_, table);
    }
    return nullptr;
}

QDateTime JetReader::dateTimeFromDays(double days) {
    // Jet's range is the years 100 to 9999; anything beyond is no date.
    if (!std::isfinite(days) || days < -700000 || days > 3000000)
        return {};
    const double whole = std::trunc(days);
    const qint64 seconds = qint64(whole) * 86400 + std::llround(std::fabs(days - whole) * 86400.0);
    const qint64 day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const QDate date = JetEpoch.addDays(day);
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return {};
    return QDateTime(date, QTime(0, 0).addSecs(int(seconds - day * 86400)), Qt::UTC);
}
