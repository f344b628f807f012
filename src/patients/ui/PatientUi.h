#pragma once
// What the patient screens share: the links to the screens of other parts
// (offered only once registered), the button faces of the menus, the
// header labels of user and pharmacy, and the lock of navigation while a
// load runs.
#include <QPushButton>
#include <QString>
#include <QVariantMap>

#include <functional>

class QLabel;
class QToolButton;
class QWidget;

namespace qorv {

class TDM;
namespace labels {
struct Document;
}

// A printed list or sheet opens in the program's preview, unless the screen
// was handed a viewer of its own (tests record the documents). False when it
// could not be shown.
using DocumentViewer = std::function<bool(const labels::Document&)>;
bool mostrarDocumento(const labels::Document& doc, const DocumentViewer& viewer = {});

// The screens of other parts that the start screen, the patient menu and
// the workspace offer, by the name they are registered under in the table
// of screen openers that the main window was handed.
// Whether a screen of that name is registered.
bool screenAvailable(const QString& name);
// Opens it in the main window for the data module's current patient.
void openScreen(const QString& name);
// Makes it for the workspace's panel (its IDPaciCode set); null when it
// cannot be hosted.
QWidget* createHostedScreen(const QString& name, const QString& idPaciCode);
// Opens it with arguments and returns what the opener returns (a dialog
// returned unshown for the caller to run).
QWidget* openScreenWith(const QString& name, const QVariantMap& arguments);

// The data module the screens work on (the program's DM).
TDM& patientsDm();

// A rounded button face of the menus (a label on a shape in the design).
QPushButton* menuButton(QWidget* parent, const char* name, const QString& caption);

// The help button ("?") of a screen: shown only while the help file of the
// language exists (the base screen sees to that), and a press opens it.
// `context` is the screen's help topic.
QToolButton* helpButton(QWidget* form, const char* name, int context);

// The header labels: user and profile in upper case, pharmacy holder and
// name from the preferences.
void fillUserLabels(QLabel* usuario, QLabel* perfil);
void fillPharmacyLabels(QLabel* oficina, QLabel* farmacia);

// HabilitarMenusCarga: the load screens say when a load starts (true) and
// ends (false); the start screen refuses navigation while one runs.
void HabilitarMenusCarga(bool inProgress);
bool cargaEnCurso();
// Called with the new state whenever it changes.
void onCargaEnCurso(QObject* context, std::function<void(bool)> handler);

// The machine connection's barcode event: one handler at a time; the
// screen that hooks it is the one that takes codes.
void hookBarcodes(QObject* owner, std::function<void(const QString&)> handler);
void unhookBarcodes(QObject* owner);

} // namespace qorv
