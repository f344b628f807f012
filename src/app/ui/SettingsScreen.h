#pragma once
// The settings screen: the pharmacy's preferences, the dispenser's own
// configuration and its reading corrections, and the hub of the backup,
// restore, database location, machine network, interface, version notes and
// other preferences dialogs. Most controls are copied to the preferences
// when the screen is left or saved (only when something changed); a few
// save at once, and the language and the style act on the whole program.
#include "app/ui/QorvScreen.h"
#include "settings/SettingsForm.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qorv {

class TFormPreferencias : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormPreferencias(const ScreenContext& context, QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QTabWidget* PageControl2; // the inner pages of the system page
    QComboBox* cbIdioma;
    QCheckBox* chbSonidos;
    QCheckBox* chbRecuperacion;
    QCheckBox* chbCarga;
    QPushButton* APLICAR;
    QLineEdit* edtH;
    QLineEdit* edtT;
    QLabel* LOGO;
    QPushButton* EditarLogo;
    QPushButton* BorrarLogo;
    QPushButton* RealizarBackup;
    QPushButton* RestaurarBackup;
    QPushButton* OtrasPreferencias;
    QPushButton* BaseDatos;
    QPushButton* Interface;
    QPushButton* IpConfig;
    QPushButton* ActualizarFirmware;
    QPushButton* Info;
    QPushButton* Historizar;
    QPushButton* ProbarEtiquetas;
    QPushButton* LDiseno; // the label designer (workshop mode)
    QComboBox* CBPlantillas; // the letter templates of the folder PConsentimiento
    QPushButton* Label41; // "EDITAR": opens the chosen template

    // The folder browser (title, folder shown first; empty: none chosen),
    // the template picker (folder shown first) and the opening of a
    // document; tests replace them.
    std::function<QString(const QString& title, const QString& start)> chooseFolder;
    std::function<QString(const QString& start)> chooseTemplate;
    std::function<void(const QString& path)> openDocument;

    // The humidity and temperature last read from the machine
    // (SettingsForm::kNoReading when none).
    int H() const { return m_form.humidity; }
    int T() const { return m_form.temperature; }

    // Fills every control from the preferences and the machine.
    void fill();
    // Whether anything differs from the preferences.
    bool HayCambios() const;
    // Saves when anything changed; false (the error shown, the focus on the
    // field) when a numeric field is not a whole number.
    bool GuardarCambios();
    // The control of a binding by its design name.
    QWidget* control(const QString& name) const;

    // The letter templates: the files of the folder PConsentimiento whose
    // name holds ".dot", in the folder's order.
    void UI_CargaPlantillas();

    // A chosen logo file: refused (message) when over 5 000 000 bytes or not
    // a picture; otherwise shown and marked changed.
    bool cargarLogo(const QString& file);

    // A machine software package the pharmacist chose: copied onto the
    // machine and its installation ordered, whatever the machine's version
    // and without a further question; the chosen file stays where it is.
    // False when nothing was sent (the copy's failure has been shown).
    bool actualizarFirmware(const QString& file);

public Q_SLOTS:
    void SalirClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void buildSystemPage(QWidget* page);
    void buildPharmacyPage(QWidget* page);
    void connectImmediateSaves();
    void languageChosen(int entry);
    void aplicarClick();
    void styleChosen(const QString& name);
    void saveNow(const char* key, const QString& value);
    void updateVisibility();
    void setUpAssociationPage();
    // What follows the country: the interface button, the homogeneous-group
    // choice and the association page.
    void showCountryControls();
    void backupClick();
    void restoreClick();
    // Runs a dialog that may store preferences; the controls bound to what
    // it stored show it afterwards.
    void showingWhatItStores(const std::function<void()>& dialog);
    void otherPreferencesClick();
    void databaseClick();
    void interfaceClick();
    void ipConfigClick();
    void infoClick();
    void historyToolClick();
    void labelTestClick();
    void labelDesignerClick();
    void firmwareClick();
    void fillLabelTemplates();
    void connectBrowsers();
    void browseFolder(const char* control);
    void browseTemplate(const char* control);
    void editTemplate();
    // The machine link part of a save: the encipherment and key are stored
    // only when the machine accepted the change (then true).
    bool applyLinkChange();

    SettingsForm m_form;
    bool m_checkingLimit = false; // a limit's message is showing
    QByteArray m_logo; // the logo as it will be stored
    int m_languageEntry = -1; // the entry shown last (the machine's list)
    bool m_filling = false;
};

// The screen inside the main window (one instance).
TFormPreferencias* ShowFormPreferencias(const ScreenContext& context);

// Starts the history database tool (settings/HistoryTool.h) when it is
// there; a tool that does not start is told.
void runHistoryTool();

} // namespace qorv
