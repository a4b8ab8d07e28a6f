// The program's child that converts an Access data.mdb, with nwind.mdb's
// Orders shown as table Data; QUORVANE_TEST_STALL_AFTER=n makes it stop for
// good after n rows, as a reader caught in a damaged file does.
#include "history/jetchild.h"
#include "support/ordersasdata.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], jetchild::Argument) != 0)
        return 64;
    bool ok = false;
    const qint64 stallAfter = qEnvironmentVariableIntValue("QUORVANE_TEST_STALL_AFTER", &ok);
    return jetchild::childMain(argv[2], [&](JetReader& reader) {
        return std::make_unique<OrdersAsData>(reader, ok ? stallAfter : -1);
    });
}
