// StatusInfoQP-40 <serial> [<display name>]: the status window of one QP-40.
#include <QApplication>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <string>

#include "AppDelegate.h"
#include "CupsDestinations.h"
#include "InfoFile.h"
#include "Markers.h"
#include "QtTranslation.h"

int main(int argc, char* argv[]) {
    // Arguments as given, before Qt takes its own options out of argv.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromUtf8(argv[i]);

    // The open-window marker exists before the window does; the process
    // holds it until it ends, however it ends.
    qp40::status::CheckAndMake_CacheFolder();
    auto openMarker = std::make_unique<qp40::statusinfo::OpenWindowMarker>(
        args.isEmpty() ? std::string() : args.at(0).toUtf8().toStdString());
    openMarker->Keep();

    QApplication app(argc, argv);
    QTranslator translator;
    if (qp40::statusinfo::LoadTranslation(&translator))
        QApplication::installTranslator(&translator);
    QTranslator qtTranslator;
    if (qp40::statusinfo::LoadQtTranslation(&qtTranslator))
        QApplication::installTranslator(&qtTranslator);

    auto printers = qp40::platform::CreateLibcupsDestinations();
    qp40::statusinfo::AppDelegate delegate(args, printers.get(), std::move(openMarker));
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
