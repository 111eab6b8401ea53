// GoogleTest main of the end-to-end suite. The suite starts its own X servers, so it needs no Qt
// platform itself: a core application runs the child processes.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
