/*
 * Serves a table a test made up through the JetTable interface. openTable matches the name in any
 * letter case, counts each opening and returns a FakeTable that reads straight from the source's
 * public fields, so rows, generate or failAt changed later show in tables already open. Each
 * FakeTable keeps its own read position. The jetvalue helpers build single cells of each kind.
 */
#include "support/fakejetsource.h"

#include "common/quorvaneerror.h"

namespace {

class FakeTable : public JetTable {
public:
    explicit FakeTable(FakeJetSource& s) : s_(s) {}
    QString name() const override { return s_.tableName; }
    const std::vector<JetColumn>& columns() const override { return s_.columns; }
    // When generate is set it wins over rows, and the count is generatedCount.
    qint64 rowCount() const override { return s_.generate ? s_.generatedCount : qint64(s_.rows.size()); }
    bool next(std::vector<JetValue>& row) override {
        // The failure check comes before the end check, so a failAt equal to the row count still
        // throws on the call after the last row; a negative failAt never matches, since next_
        // starts at 0.
        if (next_ == s_.failAt)
            throw QuorvaneError(QStringLiteral("数据页已损坏"));
        if (next_ >= rowCount())
            return false;
        if (s_.generate)
            s_.generate(next_, row);
        else
            row = s_.rows[size_t(next_)];
        ++next_;
        return true;
    }

private:
    FakeJetSource& s_;
    qint64 next_ = 0;
};

} // namespace

// The seven fixed columns in this order, then pr and alexa when asked: withPr false and withAlexa
// true gives eight columns ending in alexa.
std::vector<JetColumn> FakeJetSource::dataColumns(bool withPr, bool withAlexa) {
    using K = JetValue::Kind;
    std::vector<JetColumn> c{{QStringLiteral("编号"), K::Integer},   {QStringLiteral("site"), K::Text},
                             {QStringLiteral("riqi"), K::DateTime},  {QStringLiteral("baidu"), K::Integer},
                             {QStringLiteral("google"), K::Integer}, {QStringLiteral("yahoo"), K::Integer},
                             {QStringLiteral("sogou"), K::Integer}};
    if (withPr)
        c.push_back({QStringLiteral("pr"), K::Integer});
    if (withAlexa)
        c.push_back({QStringLiteral("alexa"), K::Integer});
    return c;
}

std::unique_ptr<JetTable> FakeJetSource::openTable(const QString& name) {
    if (name.compare(tableName, Qt::CaseInsensitive) != 0)
        return nullptr;
    ++opened;
    return std::make_unique<FakeTable>(*this);
}

namespace jetvalue {

JetValue null() {
    return {};
}

JetValue integer(qint64 i) {
    JetValue v;
    v.kind = JetValue::Kind::Integer;
    v.integer = i;
    return v;
}

JetValue text(const QString& t) {
    JetValue v;
    v.kind = JetValue::Kind::Text;
    v.text = t;
    return v;
}

JetValue date(const QDateTime& when) {
    JetValue v;
    v.kind = JetValue::Kind::DateTime;
    v.dateTime = when;
    return v;
}

JetValue invalid(const QString& why) {
    JetValue v;
    // An invalid cell keeps its reason in the text field.
    v.kind = JetValue::Kind::Invalid;
    v.text = why;
    return v;
}

} // namespace jetvalue
