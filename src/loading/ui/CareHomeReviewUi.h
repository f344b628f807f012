#pragma once
// The review of a category's residents against the care home's list, the
// comparison dialog of one resident and the comments dialog. Thin views over
// CareHomeReview.h; the care home's list is reached through the directory
// the program hands in (setCareHomeDirectory).
#include "app/ui/QorvScreen.h"
#include "loading/carehome/CareHomeReview.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qorv {

// The outside table service as the program reaches it; unset, the review
// screen is not offered.
void setCareHomeDirectory(CareHomeDirectory directory);
const CareHomeDirectory& careHomeDirectory();

class TDlgPacienteVerificarComentarios : public QDialog {
    Q_OBJECT
public:
    // Enter in a field presses only a button made default (none here).
    void setVisible(bool visible) override;
    TDlgPacienteVerificarComentarios(const QString& history, int idPaciente, int idCategoria,
                                     QWidget* parent = nullptr);
    QPlainTextEdit* Historia;
    QPlainTextEdit* Comentario;
    QPushButton* Anadir;
    QPushButton* Enviar;
    QString pending() const { return m_pending; }
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

private:
    QString m_history, m_pending;
    int m_idPaciente, m_idCategoria;
};
bool ShowDlgPacienteVerificarComentarios(const QString& history, int idPaciente, int idCategoria, QWidget* parent);

class TDlgPacienteResidenciaComparacion : public QDialog {
    Q_OBJECT
public:
    // Enter in a field presses only a button made default (none here).
    void setVisible(bool visible) override;
    TDlgPacienteResidenciaComparacion(TDM* dm, int idPaciente, int idCategoria, QWidget* parent = nullptr);
    QTableWidget* DBGridInventario;
    QPushButton* Aceptar; // VALIDAR
    QPushButton* Button1; // RECHAZAR

private:
    TDM* m_dm;
    int m_idPaciente, m_idCategoria;
    QString m_comentarios;
};
bool ShowDlgPacienteResidenciaComparacion(TDM* dm, int idPaciente, int idCategoria, QWidget* parent);

class TFormCategoriaRevisar : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormCategoriaRevisar(const ScreenContext& context, QWidget* parent = nullptr);
    QTableWidget* DBGrid1;
    QPushButton* Validar;
    void CompararPacientes();
    // The comparison of the row's patient; profile 2 is refused.
    void abrirComparacion(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<CareHomeReviewRow> m_rows;
    bool m_shown = false;
};

} // namespace qorv
