// A program that takes a data folder's lock as the main program does, for the
// tests that start it twice. Prints its outcome ("first", "answered", "busy",
// "unlocked") and, while it holds the folder, "raised" for every later start
// that asked for its window. Exit status: 0 answered or first, 3 busy, 4 unlocked.
#include "shell/instancelock.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: lockholder DIR\n", stderr);
        return 2;
    }
    InstanceLock lock(QString::fromLocal8Bit(argv[1]));
    const auto say = [](const char* line) {
        std::puts(line);
        std::fflush(stdout);
    };
    switch (lock.acquire()) {
    case InstanceLock::Outcome::First:
        break;
    case InstanceLock::Outcome::Answered:
        say("answered");
        return 0;
    case InstanceLock::Outcome::Busy:
        say("busy");
        return 3;
    case InstanceLock::Outcome::Unlocked:
        say("unlocked");
        return 4;
    }
    QObject::connect(&lock, &InstanceLock::activationRequested, [&say] { say("raised"); });
    say("first");
    return app.exec();
}
