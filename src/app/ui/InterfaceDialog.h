#pragma once
// The interface settings dialog: the drug-information service, the source
// of dispensation data for the stock (the wholesaler's service or a
// point-of-sale exchange folder) and the pharmacy's connection to the
// maker's cloud service.
#include "app/ui/QorvForm.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qorv {

class TDlgCongInterface : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgCongInterface(QWidget* parent = nullptr);
    ~TDlgCongInterface() override;

    QTabWidget* PageControl1;
    // BotPlus
    QCheckBox* Bot_Activo;
    QLineEdit* Bot_Url;
    QLineEdit* Bot_User;
    QLineEdit* Bot_IdVerifUser;
    QLineEdit* Bot_key;
    QLabel* Lavisos;
    // Stock
    QRadioButton* COFA_ACTIVO;
    QRadioButton* intinv_activo;
    QRadioButton* NO_INTERF_INVENT;
    QLineEdit* COFA_COOPERADOR;
    QLineEdit* COFA_URL;
    QLineEdit* COFA_USU;
    QLineEdit* COFA_PASS;
    QPushButton* Label7; // CONECTAR (wholesaler test)
    QRadioButton* intinv_unycop;
    QRadioButton* intinv_NixFarma;
    QRadioButton* intinv_Farmatic;
    QPushButton* Image4; // Unycop logo
    QPushButton* ImgNixfarma; // Nixfarma logo
    QPushButton* ImgFarmatic; // Farmatic logo
    QLineEdit* intinv_filedir;
    QLineEdit* intinv_runprog;
    QLabel* Ldir;
    QLabel* Lprog;
    // Web
    QLineEdit* edtNif;
    QLineEdit* ECodTalvo;
    QLabel* LFarmaciaConectada;
    QLabel* LTokenFarmacia;
    QLineEdit* ETokenFarmacia;
    QPushButton* BConectar;
    QPushButton* BCancelarNube; // shown while the cloud login runs
    QPushButton* Aceptar;
    QPushButton* Cancelar;

    void fill();
    // The cloud login is on its way.
    bool loginRunning() const { return m_loginRunning; }

    // The wholesaler's connection test (0 correct, 401 unauthorised, other:
    // already reported by the service); null until that service exists.
    static void setWholesalerTest(std::function<int()> test);

public Q_SLOTS:
    void AceptarClick();
    void ConectarWebClick();
    void CancelarNubeClick();
    void WholesalerTestClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCloudState(bool connected);
    void setHints();
    void chooseProgram(QRadioButton* program);
    void storeStockFields();
    void loginFinished(const QString& answer, const QString& error);
    void endLogin();
    bool m_connected = false;
    bool m_loginRunning = false;
    int m_loginRun = 0; // the login whose answer counts
    QString m_loginNif; // the tax id that login authenticates
};

void ShowDlgCongInterface();

} // namespace qorv
