// The start-up benchmark's floor, a program of its own so that it loads only
// what any Qt Widgets program over SQLite loads: Qt started, the program
// folder's data.dat opened and a row read from it, one window of the main
// window's size holding a line of text, painted.
#include "FirstPaint.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qorv::bench::FirstPaint paint;
    app.installEventFilter(&paint);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(qEnvironmentVariable("QORV_HOME") + QStringLiteral("/data.dat"));
    if (!db.open())
        return 1;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT Nombre FROM Paciente LIMIT 1")) || !q.next())
        return 1;
    QWidget w;
    auto* layout = new QVBoxLayout(&w);
    layout->addWidget(new QLabel(q.value(0).toString(), &w));
    QSize size(1280, 800);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        size = size.boundedTo(s->availableGeometry().size());
    w.resize(size);
    w.show();
    while (!paint.done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    return 0;
}
