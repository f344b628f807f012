#include "patients/ui/PatientRecordScreen.h"

#include "base/Language.h"
#include "settings/Preferences.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/WheelGuard.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "data/DataModule.h"
#include "machine/TomasPaciente.h"
#include "settings/Settings.h"
#include "data/LoadSaveSettings.h"
#include "interfaces/cloud/CloudAsync.h"
#include "labels/LabelDispatch.h"
#include "labels/Page.h"
#include "patients/DoctorsList.h"
#include "patients/PatientDocuments.h"
#include "patients/PatientRecordPrint.h"
#include "patients/PatientFolder.h"
#include "patients/ui/DoctorsDialog.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientUi.h"
#include "patients/ui/TakeTimesGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QUrl>
#include <QDir>
#include <QImage>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QHeaderView>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {
namespace {

QString textOf(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

void setTextOf(QWidget* w, const QString& t)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(t);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentText(t);
}

QVariant codeOf(const QComboBox* c, const QList<TCodigos>& list)
{
    const int i = c->currentIndex();
    return i >= 0 && i < list.size() ? QVariant(list.at(i).CODIGO) : QVariant();
}

void selectCode(QComboBox* c, const QList<TCodigos>& list, const QVariant& code)
{
    c->setCurrentIndex(code.isValid() && !code.isNull() ? IndiceObjetoLista(list, code.toInt()) : -1);
}

} // namespace

TFormPacienteFicha::TFormPacienteFicha(QWidget* parent)
    : TQorvForm(parent)
{
    setObjectName(QStringLiteral("FormPacienteFicha"));
    setWindowTitle(Lng(QStringLiteral("CAPTION_FICHA_PACIENTE"), QStringLiteral("FICHA PACIENTE")));
    build();
    formCreated();
}

TFormPacienteFicha::~TFormPacienteFicha() = default;

QWidget* TFormPacienteFicha::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

void TFormPacienteFicha::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 6, 12, 8);
    MainMenu1 = namedWidget<QMenuBar>(this, "MainMenu1");
    MainMenu1->setNativeMenuBar(false);
    QMenu* archivo = MainMenu1->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QAction* guardar = archivo->addAction(QStringLiteral("Guardar"));
    guardar->setObjectName(QStringLiteral("Guardar1"));
    QAction* cerrar = archivo->addAction(QStringLiteral("Cerrar"));
    cerrar->setObjectName(QStringLiteral("Cerrar1"));
    connect(guardar, &QAction::triggered, this, [this] { ValidarYGuardar(); });
    connect(cerrar, &QAction::triggered, this, &TFormPacienteFicha::salir);
    QMenu* imprimir = MainMenu1->addMenu(QStringLiteral("Imprimir"));
    imprimir->setObjectName(QStringLiteral("Imprimir1"));
    QAction* ficha = imprimir->addAction(QStringLiteral("Ficha del Paciente"));
    ficha->setObjectName(QStringLiteral("FichadelPaciente1"));
    connect(ficha, &QAction::triggered, this, &TFormPacienteFicha::imprimirFicha);
    // The pharmaceutical-care follow-up: a new entry for this patient in
    // each dialog the program has, while the follow-up is switched on.
    QMenu* seguimiento = MainMenu1->addMenu(QStringLiteral("Seguimiento"));
    seguimiento->setObjectName(QStringLiteral("Seguimiento1"));
    const struct {
        const char* name;
        const char* caption;
        const QString& screen;
        QVariantMap extra;
    } followUps[] = {
        {"EncuestaAdherencia1", "Encuesta de adherencia", screenname::SurveyNew, {}},
        {"Diagnosticos1", "Diagnosticos", screenname::SelectDiagnosis, {}},
        {"UsoRecursoSanitario1", "Uso de Recurso Sanitario", screenname::ResourceUseNew, {}},
        {"IncidenciaMedicamento1", "Incidencia con medicamento", screenname::IncidentNew, {{QStringLiteral("idMedicamento"), -1}}},
        {"PRM1", "PRM", screenname::PrmNew, {}},
    };
    bool anyFollowUp = false;
    for (const auto& f : followUps) {
        QAction* a = seguimiento->addAction(QLatin1String(f.caption));
        a->setObjectName(QLatin1String(f.name));
        a->setVisible(screenAvailable(f.screen));
        anyFollowUp = anyFollowUp || a->isVisible();
        const QString screen = f.screen;
        const QVariantMap extra = f.extra;
        connect(a, &QAction::triggered, this, [this, screen, extra] {
            if (!m_ctrl || m_ctrl->modeNew())
                return;
            QVariantMap args = extra;
            args.insert(QStringLiteral("idPaciente"), m_ctrl->idPaciente());
            openScreenWith(screen, args);
        });
    }
    seguimiento->menuAction()->setVisible(anyFollowUp && SeguimientoActivo());

    auto* head = new QHBoxLayout;
    LTitulo = namedWidget<QLabel>(this, "LTitulo");
    QFont tf = LTitulo->font();
    tf.setPixelSize(20);
    tf.setBold(true);
    LTitulo->setFont(tf);
    edtPacienteRef = namedWidget<QLineEdit>(this, "edtPacienteRef");
    edtPacienteRef->setPlaceholderText(QStringLiteral("REFERENCIA"));
    edtPacienteRef->setMaximumWidth(220);
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
    btnSalir = namedWidget<QToolButton>(this, "btnSalir");
    btnSalir->setText(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    connect(btnSalir, &QToolButton::clicked, this, &TFormPacienteFicha::salir);
    head->addWidget(LTitulo, 1);
    head->addWidget(namedWidget<QLabel>(this, "LRef", QStringLiteral("REFERENCIA")));
    head->addWidget(edtPacienteRef);
    head->addSpacing(12);
    head->addWidget(LabelAlta);
    head->addWidget(LabelBaja);
    head->addWidget(btnSalir);
    root->addWidget(MainMenu1);
    root->addLayout(head);

    PageControl = namedWidget<QTabWidget>(this, "PageControl");
    root->addWidget(PageControl, 1);
    // Each page scrolls when the screen is too low for it (a 1366 x 768
    // laptop): its fields are never squeezed over one another.
    const auto page = [this](const char* name, const QString& caption) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QLatin1String(name));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* w = new QWidget;
        auto* f = new QFormLayout(w);
        f->setLabelAlignment(Qt::AlignRight);
        scroll->setWidget(w);
        PageControl->addTab(scroll, caption);
        return f;
    };
    const auto line = [this](QFormLayout* f, const char* name, const QString& caption) {
        auto* e = namedWidget<QLineEdit>(this, name);
        f->addRow(namedWidget<QLabel>(this, (QByteArray("L") + name).constData(), caption), e);
        return e;
    };
    const auto memo = [this](QFormLayout* f, const char* name, const QString& caption) {
        auto* e = namedWidget<QPlainTextEdit>(this, name);
        f->addRow(caption, e);
        return e;
    };
    const auto combo = [this](QFormLayout* f, const char* name, const QString& caption, const QStringList& items = {}) {
        auto* c = namedWidget<QComboBox>(this, name);
        c->addItems(items);
        f->addRow(caption, c);
        return c;
    };
    const auto check = [this](const char* name, const QString& caption) { return namedWidget<QCheckBox>(this, name, caption); };

    QFormLayout* datos = page("TSDatos", QStringLiteral("DATOS"));
    line(datos, "edtPacienteNombre", QStringLiteral("NOMBRE"));
    line(datos, "edtPacienteDNI", QStringLiteral("DNI"));
    line(datos, "edtPacienteDireccion", QStringLiteral("DIRECCION"));
    line(datos, "edtPacienteTelefono", QStringLiteral("TELEFONO"));
    line(datos, "edtPacienteEmail", QStringLiteral("EMAIL"));
    line(datos, "EdtNSS", QStringLiteral("NSS"));
    line(datos, "EdtOtro1", QStringLiteral("TSI"));
    line(datos, "EdtTISS", QStringLiteral("TARJETA SANITARIA"));
    edtFecha = namedWidget<DateField>(this, "edtFecha");
    datos->addRow(QStringLiteral("FECHA NACIMIENTO"), edtFecha);
    auto* sexo = new QHBoxLayout;
    Varon = check("Varon", QStringLiteral("HOMBRE"));
    Mujer = check("Mujer", QStringLiteral("MUJER"));
    sexo->addWidget(Varon);
    sexo->addWidget(Mujer);
    sexo->addStretch(1);
    datos->addRow(QString(), sexo);
    connect(Varon, &QCheckBox::clicked, this, [this](bool on) { Mujer->setChecked(!on); });
    connect(Mujer, &QCheckBox::clicked, this, [this](bool on) { Varon->setChecked(!on); });
    CodCategoria = combo(datos, "CodCategoria", QStringLiteral("CATEGORIA"));
    IActivo = check("IActivo", QStringLiteral("ACTIVO EN APLICACION"));
    IfotoBlis = check("IfotoBlis", QStringLiteral("IMPRIMIR FOTO EN BLISTER"));
    iControlInventario = check("iControlInventario", QStringLiteral("CONTROL INVENTARIO"));
    datos->addRow(QString(), IActivo);
    datos->addRow(QString(), IfotoBlis);
    // The patient's photo, taken with the webcam where the photo dialog is
    // installed.
    auto* foto = new QHBoxLayout;
    ImgFoto = namedWidget<QLabel>(this, "ImgFoto");
    ImgFoto->setFixedSize(100, 100);
    ImgFoto->setFrameShape(QFrame::Box);
    ImgFoto->setAlignment(Qt::AlignCenter);
    Label47 = namedWidget<QPushButton>(this, "Label47", QStringLiteral("CAPTURAR"));
    Label47->setVisible(screenAvailable(screenname::PatientPhoto));
    LabelEditarFoto = namedWidget<QPushButton>(this, "LabelEditarFoto", QStringLiteral("EDITAR"));
    LabelBorrarFoto = namedWidget<QPushButton>(this, "LabelBorrarFoto", QStringLiteral("BORRAR"));
    foto->addWidget(ImgFoto);
    foto->addWidget(LabelEditarFoto, 0, Qt::AlignBottom);
    foto->addWidget(Label47, 0, Qt::AlignBottom);
    foto->addWidget(LabelBorrarFoto, 0, Qt::AlignBottom);
    connect(LabelEditarFoto, &QPushButton::clicked, this, &TFormPacienteFicha::editarFoto);
    connect(LabelBorrarFoto, &QPushButton::clicked, this, &TFormPacienteFicha::borrarFoto);
    foto->addStretch(1);
    datos->addRow(QString(), foto);
    connect(Label47, &QPushButton::clicked, this, &TFormPacienteFicha::capturarFoto);
    datos->addRow(QString(), iControlInventario);

    QFormLayout* contacto = page("TSContacto", QStringLiteral("CONTACTO"));
    edtMedicoNombre = combo(contacto, "edtMedicoNombre", QStringLiteral("MEDICO"));
    edtMedicoNombre->setEditable(true);
    edtMedicoNombre->setInsertPolicy(QComboBox::NoInsert);
    edtMedicoNombre->lineEdit()->installEventFilter(this);
    line(contacto, "edtMedicoDireccion", QStringLiteral("DIRECCION MEDICO"));
    line(contacto, "edtMedicoTelefono", QStringLiteral("TELEFONO MEDICO"));
    line(contacto, "edtMedicoEmail", QStringLiteral("EMAIL MEDICO"));
    line(contacto, "CentroSalud", QStringLiteral("CENTRO DE SALUD"));
    line(contacto, "edtContactoNombre", QStringLiteral("CONTACTO FAMILIAR ó CUIDADOR/A"));
    line(contacto, "edtContactoDireccion", QStringLiteral("DIRECCION"));
    line(contacto, "edtContactoTelefono", QStringLiteral("TELEFONO"));
    line(contacto, "edtContactoEmail", QStringLiteral("EMAIL"));

    QFormLayout* medicos = page("TSMedicos", QStringLiteral("MEDICOS"));
    memo(medicos, "MemoProblemasMedicos", QStringLiteral("PROBLEMAS MEDICACION"));
    memo(medicos, "MemoEnfermedadesCronicas", QStringLiteral("ENFERMEDADES CRONICAS"));
    memo(medicos, "MemoAlergias", QStringLiteral("ALERGIAS"));
    memo(medicos, "MemoNotas", QStringLiteral("NOTAS"));

    QFormLayout* resp = page("TSResponsable", QStringLiteral("RESPONSABLE MEDICACIÓN"));
    line(resp, "RespMediNombre", QStringLiteral("NOMBRE"));
    line(resp, "RespMediDireccion", QStringLiteral("DIRECCION"));
    line(resp, "RespMediTelefono", QStringLiteral("TELEFONO"));
    line(resp, "RespMediEmail", QStringLiteral("EMAIL"));
    line(resp, "RespMediDni", QStringLiteral("DNI"));

    QFormLayout* docs = page("TSDocumentacion", QStringLiteral("DOCUMENTACION"));
    ListBox1 = namedWidget<QListWidget>(this, "ListBox1");
    ListBox1->setMinimumHeight(180);
    docs->addRow(QStringLiteral("DOCUMENTOS"), ListBox1);
    LabelInsertarDocumento = namedWidget<QPushButton>(this, "LabelInsertarDocumento", QStringLiteral("INSERTAR"));
    LabelBorrarDocumento = namedWidget<QPushButton>(this, "LabelBorrarDocumento", QStringLiteral("BORRAR"));
    auto* docButtons = new QHBoxLayout;
    docButtons->addWidget(LabelInsertarDocumento);
    docButtons->addWidget(LabelBorrarDocumento);
    docButtons->addStretch(1);
    docs->addRow(QString(), docButtons);
    CBPlantillas = namedWidget<QComboBox>(this, "CBPlantillas");
    CBPlantillas->view()->setMinimumWidth(300);
    Label4 = namedWidget<QPushButton>(this, "Label4", QStringLiteral("IMPRIMIR"));
    auto* letter = new QHBoxLayout;
    letter->addWidget(CBPlantillas, 1);
    letter->addWidget(Label4);
    docs->addRow(QStringLiteral("PLANTILLA"), letter);
    connect(LabelInsertarDocumento, &QPushButton::clicked, this, &TFormPacienteFicha::insertarDocumento);
    connect(LabelBorrarDocumento, &QPushButton::clicked, this, &TFormPacienteFicha::borrarDocumento);
    connect(Label4, &QPushButton::clicked, this, &TFormPacienteFicha::imprimirCarta);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!m_ctrl || !item)
            return;
        const QString path = QDir(m_ctrl->carpeta()).filePath(item->text());
        if (abrirDocumento)
            abrirDocumento(path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });

    QFormLayout* cargas = page("TSCargas", QStringLiteral("CARGAS"));
    CBPEtiquetas = combo(cargas, "CBPEtiquetas", QStringLiteral("PLANTILLA ETIQUETAS"));
    CBPEtiquetas->setEditable(true);
    QStringList maxMedi{QStringLiteral("Ilimitado")};
    for (int i = 1; i <= 20; ++i)
        maxMedi << QString::number(i);
    NumMediporBlister = combo(cargas, "NumMediporBlister", QStringLiteral("MAX. MEDICAMENTOS POR BLISTER :"), maxMedi);
    ICarporToma = combo(cargas, "ICarporToma", QStringLiteral("PERMITIR CARGAS INDIVIDUALES:"), {QStringLiteral("NO"), QStringLiteral("SI")});
    PLTomas = namedWidget<QFrame>(this, "PLTomas");
    auto* pl = new QHBoxLayout(PLTomas);
    pl->setContentsMargins(0, 0, 0, 0);
    const char* tomaNames[] = {"LT1", "LT2", "LT3", "LT4"};
    const char* tomaCaptions[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
    for (int i = 0; i < 4; ++i) {
        LT[i] = namedWidget<QLineEdit>(PLTomas, tomaNames[i]);
        LT[i]->setPlaceholderText(QLatin1String(tomaCaptions[i]));
        pl->addWidget(LT[i]);
    }
    cargas->addRow(QString(), PLTomas);
    connect(ICarporToma, &QComboBox::currentIndexChanged, this, [this](int i) { PLTomas->setVisible(i == 1); });
    line(cargas, "NombreET", QStringLiteral("NOMBRE CORTO ETIQUETA"));
    line(cargas, "CodRelPaci", QStringLiteral("CODIGO ENLACE Qorv  :"));
    ITieneTrata = combo(cargas, "ITieneTrata", QStringLiteral("GESTIÓN DE TRATAMIENTOS"), {QStringLiteral("NO"), QStringLiteral("SI")});
    DeviceToma = combo(cargas, "DeviceToma", QStringLiteral("DISPOSITIVO TOMA MEDICACION :"),
                       {QStringLiteral("BLISTER"), QStringLiteral("Dosarion-DeVICE")});
    TTomasVal = line(cargas, "TTomasVal", QStringLiteral("TIEMPO VIGENCIA TOMA (Minutos) :"));
    PorCumpliblister = line(cargas, "PorCumpliblister", QStringLiteral("% CUMPLIMIENTO BLISTER : "));
    HorasDosis = namedWidget<TakeTimesGrid>(this, "DBGrid6");
    cargas->addRow(namedWidget<QLabel>(this, "LDBGrid6", QStringLiteral("HORAS TOMA MEDICACIÓN")), HorasDosis);
    PrimeraToma = combo(cargas, "PrimeraToma", QStringLiteral("PRIMERA TOMA DEL DIA"));
    connect(HorasDosis, &TakeTimesGrid::takesChanged, this, [this] {
        if (DBGrid1 && DBGrid1->text() != HorasDosis->text())
            DBGrid1->setText(HorasDosis->text());
        const QString anterior = m_tomasMostradas;
        fillTakes(HorasDosis->text(), PrimeraToma->currentIndex(), &anterior);
    });

    QFormLayout* device = page("TSDevice", QStringLiteral("Dosarion DEVICE"));
    line(device, "DeviceSerial1", QStringLiteral("Nº SERIE DEL DISPOSITIVO"));
    TAlarma = line(device, "TAlarma", QStringLiteral("TIEMPO ALARMA (Minutos)"));

    QFormLayout* web = page("TSWeb", QStringLiteral("WEB"));
    CheckPacienteWeb = check("CheckPacienteWeb", QStringLiteral("ACTIVAR"));
    web->addRow(QString(), CheckPacienteWeb);
    connect(CheckPacienteWeb, &QCheckBox::clicked, this, [this] { m_webTocado = true; });
    connect(CheckPacienteWeb, &QCheckBox::toggled, this, &TFormPacienteFicha::mostrarWeb);
    DBGrid1 = namedWidget<TakeTimesGrid>(this, "DBGrid1");
    web->addRow(namedWidget<QLabel>(this, "LHorasTomasWEB", QStringLiteral("HORAS TOMA MEDICACION")), DBGrid1);
    // One table of takes behind both grids: an edit in either is the other's.
    connect(DBGrid1, &TakeTimesGrid::takesChanged, this, [this] {
        if (HorasDosis->text() != DBGrid1->text())
            HorasDosis->setText(DBGrid1->text());
        const QString anterior = m_tomasMostradas;
        fillTakes(HorasDosis->text(), PrimeraToma->currentIndex(), &anterior);
    });
    telefonoPaciWEB = namedWidget<QLineEdit>(this, "telefonoPaciWEB");
    telefonoPaciWEB->setPlaceholderText(QStringLiteral("+34XXXXXXXXX"));
    BInvitar = namedWidget<QPushButton>(this, "BInvitar", QStringLiteral("INVITAR"));
    auto* invite = new QHBoxLayout;
    invite->addWidget(telefonoPaciWEB, 1);
    invite->addWidget(BInvitar);
    web->addRow(namedWidget<QLabel>(this, "LTelefonoPaciWEB", QStringLiteral("TELÉFONO")), invite);
    connect(BInvitar, &QPushButton::clicked, this, &TFormPacienteFicha::invitar);
    Edit1 = line(web, "Edit1", QStringLiteral("TIEMPO ALARMA (Minutos)"));
    DBGrid2 = namedWidget<QTableWidget>(this, "DBGrid2");
    DBGrid2->setColumnCount(6);
    DBGrid2->setHorizontalHeaderLabels({QString::fromUtf8("Nº Teléfono"), QStringLiteral("Alias"), QStringLiteral("Activo"),
                                        QStringLiteral("Paciente"), QStringLiteral("S. informe"), QStringLiteral("S. toma")});
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->verticalHeader()->setVisible(false);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    DBGrid2->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    DBGrid2->setMinimumHeight(120);
    web->addRow(namedWidget<QLabel>(this, "LDBGrid2", QString::fromUtf8("TELÉFONOS SUSCRITOS")), DBGrid2);
    Button3 = namedWidget<QPushButton>(this, "Button3", QStringLiteral("BORRAR"));
    Button2 = namedWidget<QPushButton>(this, "Button2", QStringLiteral("BORRAR CARGAS PACIENTE"));
    auto* phoneButtons = new QHBoxLayout;
    phoneButtons->addWidget(Button3);
    phoneButtons->addWidget(Button2);
    phoneButtons->addStretch(1);
    web->addRow(QString(), phoneButtons);
    // Both take the current phone off (the second is a workshop tool).
    Button2->setVisible(EsModoTodo());
    connect(Button3, &QPushButton::clicked, this, &TFormPacienteFicha::borrarTelefono);
    connect(Button2, &QPushButton::clicked, this, &TFormPacienteFicha::borrarTelefono);
    BPacienteNube = namedWidget<QPushButton>(this, "BPacienteNube", QStringLiteral("SINCRONIZAR CARGAS"));
    Button20 = namedWidget<QPushButton>(this, "Button20", QStringLiteral("Stop Thread"));
    auto* threadRow = new QHBoxLayout;
    threadRow->addWidget(BPacienteNube);
    threadRow->addWidget(Button20);
    threadRow->addStretch(1);
    web->addRow(QString(), threadRow);
    // Workshop tools: shown in the translation and workshop mode only.
    BPacienteNube->setVisible(EsModoTodo());
    connect(BPacienteNube, &QPushButton::clicked, this, [] {
        if (DM)
            DM->ActivarFlag();
    });
    connect(Button20, &QPushButton::clicked, this, [this] {
        if (!DM)
            return;
        if (Button20->text() == QLatin1String("Stop Thread")) {
            DM->StopThread();
            Button20->setText(QStringLiteral("Start Thread"));
        } else {
            DM->PostRecargasSync();
            Button20->setText(QStringLiteral("Stop Thread"));
        }
    });
    // One alarm value shown on two tabs: editing either is what is stored.
    connect(TAlarma, &QLineEdit::textEdited, Edit1, &QLineEdit::setText);
    connect(Edit1, &QLineEdit::textEdited, TAlarma, &QLineEdit::setText);

    QFormLayout* inter = page("TSInterfaces", QStringLiteral("INTERFACES"));
    FinterFaceter = line(inter, "FinterFaceter", QStringLiteral("INTERFACE FECHA ULTIMA VENTA "));
    FinterFaceter->setInputMask(QStringLiteral("99/99/9999 99:99:99;_"));
    line(inter, "IDPaciResi", QStringLiteral("INTERFACE ID PACIENTE RESIDENCIA"));

    QFormLayout* cofg = page("TSCofg", QStringLiteral("COFG"));
    INInummedi = line(cofg, "INInummedi", QStringLiteral("MEDICAMENTOS"));
    PRM = combo(cofg, "PRM", QStringLiteral("PRM INICIAL"), PrmItems());
    PRM->setEditable(true);
    Intervencion = combo(cofg, "Intervencion", QStringLiteral("INTERVENCION"),
                         {QString(), QStringLiteral("MEDICO"), QStringLiteral("PACIENTE"), QStringLiteral("AMBOS")});
    FEvaluacion = line(cofg, "FEvaluacion", QStringLiteral("FECHA"));

    QFormLayout* fact = page("TSFacturacion", QStringLiteral("FACTURACION"));
    CodAgruEsp = namedWidget<QComboBox>(this, "CodAgruEsp");
    Button1 = namedWidget<QPushButton>(this, "Button1", QStringLiteral("CONSENTIMIENTO"));
    Button1->setVisible(false);
    auto* plan = new QHBoxLayout;
    plan->addWidget(CodAgruEsp, 1);
    plan->addWidget(Button1);
    fact->addRow(QStringLiteral("PLAN COFGU"), plan);
    connect(Button1, &QPushButton::clicked, this, &TFormPacienteFicha::cartaConsentimiento);
    connect(CodAgruEsp, &QComboBox::currentIndexChanged, this, [this](int i) { Button1->setVisible(i >= 0); });
    CodGruFac = combo(fact, "CodGruFac", QStringLiteral("AGRUPACIÓN"));
    connect(CodAgruEsp, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading)
            return;
        selectCode(CodGruFac, m_gruFac, PatientRecord::grupoFacturacionDe(codeOf(CodAgruEsp, m_agruEsp), m_gruFac));
    });
    connect(CodCategoria, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading || !m_ctrl)
            return;
        FichaEntries e = entries();
        m_ctrl->rellenarDesdeCategoria(e);
        for (const char* c : {"Direccion", "Email", "Telefono", "MedicoNombre"})
            for (const FichaTextColumn& t : FichaTextColumns())
                if (qstrcmp(t.column, c) == 0)
                    setTextOf(control(QLatin1String(t.control)), e.text(QLatin1String(c)));
    });
    connect(DeviceToma, &QComboBox::currentIndexChanged, this,
            [this](int i) { PageControl->setTabVisible(PageControl->indexOf(findChild<QWidget*>(QStringLiteral("TSDevice"))), i == 1); });

    // Edits set the record's flags; the name follows in the title of a window.
    for (const FichaTextColumn& t : FichaTextColumns()) {
        QWidget* w = control(QLatin1String(t.control));
        const QString column = QLatin1String(t.column);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            connect(e, &QLineEdit::textEdited, this, [this, column] {
                if (m_ctrl)
                    m_ctrl->textoEditado(column);
            });
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            connect(m, &QPlainTextEdit::textChanged, this, [this, column] {
                if (m_ctrl && !m_loading)
                    m_ctrl->textoEditado(column);
            });
        else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
            connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, column] {
                if (m_ctrl)
                    m_ctrl->textoEditado(column);
            });
    }
    connect(qobject_cast<QLineEdit*>(control(QStringLiteral("edtPacienteNombre"))), &QLineEdit::textEdited, this,
            [this](const QString& t) {
                if (ModalOpen)
                    LTitulo->setText(t);
            });

    PModal = namedWidget<QFrame>(this, "PModal");
    auto* ml = new QHBoxLayout(PModal);
    ml->setContentsMargins(0, 6, 0, 0);
    btnGuardar = namedWidget<QPushButton>(PModal, "btnGuardar", QStringLiteral("GUARDAR"));
    btnAceptar = namedWidget<QPushButton>(PModal, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(PModal, "btnCancelar", QStringLiteral("CANCELAR"));
    ml->addStretch(1);
    ml->addWidget(btnGuardar);
    ml->addWidget(btnAceptar);
    ml->addWidget(btnCancelar);
    root->addWidget(PModal);
    btnGuardar->setVisible(false);
    connect(btnGuardar, &QPushButton::clicked, this, [this] { ValidarYGuardar(); });
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        // Accepting saves once: one row, one access-log entry.
        if (ValidarYGuardar() && onAccepted)
            onAccepted();
    });
    connect(btnCancelar, &QPushButton::clicked, this, [this] {
        if (onCancelled)
            onCancelled();
    });
    // The pages scroll: their lists take the wheel only once clicked into.
    WheelOnlyWithFocus(PageControl);
    resize(980, 700);
}

void TFormPacienteFicha::embed(bool hosted)
{
    m_hosted = hosted;
    ModalOpen = false;
    // Embedded: no modal buttons; "GUARDAR" saves and the exit goes back.
    btnAceptar->setVisible(false);
    btnCancelar->setVisible(false);
    btnGuardar->setVisible(true);
    btnSalir->setVisible(!hosted);
}

void TFormPacienteFicha::loadCombos()
{
    if (!DM)
        return;
    m_categorias = DM->Categorias_Carga();
    m_agruEsp = DM->AgruEsp_Carga();
    m_gruFac = DM->AgruFac_Carga();
    const auto fill = [](QComboBox* c, const QList<TCodigos>& list) {
        c->clear();
        for (const TCodigos& t : list)
            c->addItem(t.DESCRIPCION);
        c->setCurrentIndex(-1);
    };
    fill(CodCategoria, m_categorias);
    fill(CodAgruEsp, m_agruEsp);
    fill(CodGruFac, m_gruFac);
    edtMedicoNombre->clear();
    edtMedicoNombre->addItems(MedicosOrdenados(ListaMedicosPreferencias()));
    // The same templates as the settings offer, each saying what it prints:
    // a design listed by its bare code would never be found by the labels.
    CBPEtiquetas->clear();
    const QStringList plantillas = labels::ListaPlantillasEtiquetas(DM, EsModoTodo());
    CBPEtiquetas->addItems(plantillas);
    for (int i = 0; i < plantillas.size(); ++i)
        CBPEtiquetas->setItemData(i, labels::descripcionPlantilla(plantillas[i]), Qt::ToolTipRole);
}

void TFormPacienteFicha::fillTakes(const QString& horas, int selected, const QString* anterior)
{
    TTomasPaciente tomas(0, horas.isEmpty() ? kTomasPacientePorDefecto : horas);
    int keep = selected;
    if (anterior) {
        // The device's first cell follows the take, not its place in a
        // list that has changed.
        keep = -1;
        const TTomasPaciente old(0, anterior->isEmpty() ? kTomasPacientePorDefecto : *anterior);
        if (selected >= 0 && selected < int(old.Tomas().size())) {
            const TTomasPaciente::Toma& chosen = old.Tomas()[size_t(selected)];
            for (int i = 0; i < int(tomas.Tomas().size()); ++i)
                if (tomas.Tomas()[size_t(i)].HoraToma == chosen.HoraToma && tomas.Tomas()[size_t(i)].tipo == chosen.tipo)
                    keep = i;
        }
    }
    PrimeraToma->clear();
    for (int i = 0; i < int(tomas.Tomas().size()); ++i)
        PrimeraToma->addItem(tomas.Literal(i));
    PrimeraToma->setCurrentIndex(keep < PrimeraToma->count() ? keep : -1);
    m_tomasMostradas = horas;
}

void TFormPacienteFicha::abrirNuevo()
{
    m_ctrl = std::make_unique<PatientRecord>(patientsDm(), FichaSettings::current());
    m_ctrl->mostrarError = [](const QString& m) { MensajeError(m); };
    loadCombos();
    showEntries(m_ctrl->nuevo());
    m_ctrl->tomarReferencia(entries());
    setWindowTitle(Lng(QStringLiteral("CAPTION_NUEVO_PACIENTE"), QStringLiteral("NUEVO PACIENTE")));
    LTitulo->clear();
}

bool TFormPacienteFicha::abrirPaciente(int idPaciente)
{
    m_ctrl = std::make_unique<PatientRecord>(patientsDm(), FichaSettings::current());
    m_ctrl->mostrarError = [](const QString& m) { MensajeError(m); };
    loadCombos();
    FichaEntries e;
    QStringList warnings;
    if (!m_ctrl->cargar(idPaciente, e, &warnings))
        return false;
    showEntries(e);
    m_ctrl->tomarReferencia(entries());
    for (const QString& w : warnings)
        MensajeError(w);
    return true;
}

void TFormPacienteFicha::showEntries(const FichaEntries& e)
{
    m_loading = true;
    const bool spain = FichaSettings::current().pais == QLatin1String("0");
    for (const char* n : {"EdtNSS", "LEdtNSS", "EdtOtro1", "LEdtOtro1"})
        if (QWidget* w = control(QLatin1String(n)))
            w->setVisible(spain);
    for (const FichaTextColumn& t : FichaTextColumns())
        setTextOf(control(QLatin1String(t.control)), e.text(QLatin1String(t.column)));
    const QVariantMap row = m_ctrl->storedRow();
    const QDate alta = dbToDate(rowValue(row, QStringLiteral("FechaAlta")));
    const QDate baja = dbToDate(rowValue(row, QStringLiteral("FechaBaja")));
    LabelAlta->setText(QStringLiteral("ALTA: ") + (alta.isValid() ? alta.toString(QStringLiteral("dd/MM/yyyy")) : QString()));
    LabelBaja->setText(QStringLiteral("BAJA: ") + (baja.isValid() ? baja.toString(QStringLiteral("dd/MM/yyyy")) : QString()));
    edtFecha->setDate(e.fechaNacimiento);
    Mujer->setChecked(e.mujer);
    Varon->setChecked(!e.mujer && !m_ctrl->modeNew());
    IActivo->setChecked(e.activo);
    IfotoBlis->setChecked(e.fotoBlis);
    mostrarFoto(FotoPaciente(m_ctrl->carpeta()));
    iControlInventario->setChecked(e.controlInventario);
    selectCode(CodCategoria, m_categorias, e.codCategoria);
    selectCode(CodAgruEsp, m_agruEsp, e.codAgruEsp);
    selectCode(CodGruFac, m_gruFac, e.codGruFac);
    DeviceToma->setCurrentIndex(e.deviceToma);
    PageControl->setTabVisible(PageControl->indexOf(findChild<QWidget*>(QStringLiteral("TSDevice"))), e.deviceToma == 1);
    NumMediporBlister->setCurrentIndex(qBound(0, e.numMediporBlister, 20));
    ICarporToma->setCurrentIndex(e.icarporToma == 1 ? 1 : 0);
    PLTomas->setVisible(e.icarporToma == 1);
    ITieneTrata->setCurrentIndex(e.itieneTrata == 0 ? 0 : 1);
    for (int i = 0; i < 4; ++i)
        LT[i]->setText(e.lt[i]);
    TTomasVal->setText(e.tTomasVal);
    PorCumpliblister->setText(e.jCumpliBlister);
    TAlarma->setText(e.talarma);
    Edit1->setText(e.talarma);
    HorasDosis->setText(e.horasDosis);
    DBGrid1->setText(e.horasDosis);
    fillTakes(e.horasDosis, e.primeraToma);
    m_webTocado = false;
    // The cloud section: shown and ticked only where the pharmacy uses the
    // cloud (WEB tab hidden while oFarmaciaWeb is "0").
    const QString web = Preferences ? Preferences->oFarmaciaWeb : QStringLiteral("0");
    const bool webVisible = EsWebActiva() && web != QLatin1String("0");
    PageControl->setTabVisible(PageControl->indexOf(findChild<QWidget*>(QStringLiteral("TSWeb"))), webVisible);
    CheckPacienteWeb->setChecked(e.pacienteWeb && EsWebActiva() && web == QLatin1String("1"));
    mostrarWeb(CheckPacienteWeb->isChecked());
    Button1->setVisible(CodAgruEsp->currentIndex() >= 0);
    cargarDocumentos();
    cargarPlantillas();
    // The stored phones at once; the cloud's subscriptions when they come.
    m_telefonos = e.numerosTelefono;
    QList<SeguimientoPaciente> locales;
    for (const QString& t : std::as_const(m_telefonos)) {
        SeguimientoPaciente s;
        s.numeroTelefono = t;
        locales << s;
    }
    mostrarTelefonos(locales);
    const int lectura = ++m_lecturaTelefonos;
    if (CheckPacienteWeb->isChecked() && m_ctrl) {
        QPointer<TFormPacienteFicha> self(this);
        LeerSeguimientosPacienteAsync(this, m_ctrl->idPaciente(), m_telefonos.join(u';'), false,
                                      [self, lectura](QList<SeguimientoPaciente> lista, QString error) {
                                          // A list edited meanwhile keeps the edit.
                                          if (self && error.isEmpty() && lectura == self->m_lecturaTelefonos)
                                              self->mostrarTelefonos(lista);
                                      });
    }
    FinterFaceter->setText(e.fInterfaceTer);
    INInummedi->setText(e.numMediIni);
    PRM->setCurrentText(e.prm);
    FEvaluacion->setText(e.fEvaluacion);
    if (ModalOpen)
        LTitulo->setText(e.text(QStringLiteral("Nombre")));
    m_loading = false;
}

void TFormPacienteFicha::mostrarFoto(const QString& path)
{
    QImage img;
    if (path.isEmpty() || !img.load(path) || img.isNull()) {
        ImgFoto->clear();
        return;
    }
    ImgFoto->setPixmap(QPixmap::fromImage(img).scaled(ImgFoto->size() - QSize(4, 4), Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation));
}

bool TFormPacienteFicha::capturarFoto()
{
    const QString folder = m_ctrl->carpeta();
    QDir().mkpath(folder);
    QVariantMap result;
    openScreenWith(screenname::PatientPhoto,
                   {{QStringLiteral("path"), QDir(folder).filePath(QStringLiteral("FOTOPaciente3.JPG"))},
                    {QStringLiteral("result"), QVariant::fromValue(&result)}});
    if (!result.value(QStringLiteral("ok")).toBool())
        return false;
    const QString photo = GuardarFotoCapturada(folder);
    mostrarFoto(photo);
    m_ctrl->fotoCambiada(!photo.isEmpty());
    return !photo.isEmpty();
}

FichaEntries TFormPacienteFicha::entries() const
{
    FichaEntries e;
    for (const FichaTextColumn& t : FichaTextColumns())
        e.setText(QLatin1String(t.column), textOf(control(QLatin1String(t.control))));
    e.fechaNacimiento = edtFecha->date();
    e.mujer = Mujer->isChecked();
    e.activo = IActivo->isChecked();
    e.fotoBlis = IfotoBlis->isChecked();
    e.controlInventario = iControlInventario->isChecked();
    e.pacienteWeb = CheckPacienteWeb->isChecked();
    e.pacienteWebTocado = m_webTocado;
    e.codCategoria = codeOf(CodCategoria, m_categorias);
    e.codAgruEsp = codeOf(CodAgruEsp, m_agruEsp);
    e.codGruFac = codeOf(CodGruFac, m_gruFac);
    e.deviceToma = qMax(0, DeviceToma->currentIndex());
    e.numMediporBlister = qMax(0, NumMediporBlister->currentIndex());
    e.icarporToma = qMax(0, ICarporToma->currentIndex());
    e.itieneTrata = ITieneTrata->currentIndex() < 0 ? 1 : ITieneTrata->currentIndex();
    e.primeraToma = PrimeraToma->currentIndex();
    for (int i = 0; i < 4; ++i)
        e.lt[i] = LT[i]->text();
    e.tTomasVal = TTomasVal->text();
    e.jCumpliBlister = PorCumpliblister->text();
    e.talarma = Edit1->text();
    e.horasDosis = HorasDosis->text();
    e.numerosTelefono = m_telefonos;
    // An empty masked field reads as its separators ("// ::"): no date.
    e.fInterfaceTer = FinterFaceter->text().contains(QRegularExpression(QStringLiteral("\\d"))) ? FinterFaceter->text() : QString();
    e.numMediIni = INInummedi->text();
    e.prm = PRM->currentText();
    e.fEvaluacion = FEvaluacion->text();
    return e;
}

bool TFormPacienteFicha::ValidarYGuardar()
{
    if (!m_ctrl)
        return false;
    FichaEntries e = entries();
    const FichaCheck check = m_ctrl->ValidarFicha(e);
    if (!check.ok()) {
        MensajeError(check.message);
        if (QWidget* tab = findChild<QWidget*>(check.tab))
            PageControl->setCurrentWidget(tab);
        if (QWidget* w = control(check.control))
            w->setFocus();
        return false;
    }
    if (!m_ctrl->GuardarFicha(e, windowTitle()))
        return false;
    edtPacienteRef->setText(e.text(QStringLiteral("refPaciente")));
    const QVariantMap row = m_ctrl->storedRow();
    const QDate alta = dbToDate(rowValue(row, QStringLiteral("FechaAlta")));
    LabelAlta->setText(QStringLiteral("ALTA: ") + (alta.isValid() ? alta.toString(QStringLiteral("dd/MM/yyyy")) : QString()));
    return true;
}

bool TFormPacienteFicha::hayCambiosSinGuardar() const
{
    return m_ctrl && m_ctrl->hayCambiosSinGuardar(entries());
}

TFormPacienteFicha::Salida TFormPacienteFicha::decidirSalida()
{
    if (!m_ctrl)
        return Salida::Descartada;
    if (!hayCambiosSinGuardar()) {
        // Nothing typed: a new record has nothing to keep; an existing one
        // is checked and saved as before, which logs the consultation.
        if (m_ctrl->modeNew())
            return Salida::Descartada;
        return ValidarYGuardar() ? Salida::Guardada : Salida::Seguir;
    }
    switch (PreguntarGuardarCambios(Lng(QStringLiteral("QST_GUARDAR_CAMBIOS_FICHA"),
                                        QStringLiteral("HAY CAMBIOS SIN GUARDAR EN LA FICHA DEL PACIENTE. ¿QUIERE GUARDARLOS?")))) {
    case kAnswerYes:
        // A check that fails keeps the record open with its field focused.
        return ValidarYGuardar() ? Salida::Guardada : Salida::Seguir;
    case kAnswerNo:
        return Salida::Descartada;
    default:
        return Salida::Seguir;
    }
}

void TFormPacienteFicha::salir()
{
    const Salida salida = decidirSalida();
    if (salida == Salida::Seguir)
        return;
    if (m_hosted) {
        close();
        return;
    }
    if (ModalOpen) {
        const auto& done = salida == Salida::Guardada ? onAccepted : onCancelled;
        if (done)
            done();
        return;
    }
    AbrirMenuPacienteActual();
}

void TFormPacienteFicha::medicoSalido()
{
    const QString name = edtMedicoNombre->currentText().trimmed().toUpper();
    edtMedicoNombre->setCurrentText(name);
    if (name.isEmpty())
        return;
    QStringList items;
    for (int i = 0; i < edtMedicoNombre->count(); ++i)
        items << edtMedicoNombre->itemText(i);
    if (MedicoEnLista(items, name))
        return;
    if (Confirmar(Lng(QStringLiteral("QST_ANADIR_MEDICO_LISTA"), QStringLiteral("¿DESEA AÑADIR ESTE MEDICO A LA LISTA DE MEDICOS?")))
        != kAnswerYes)
        return;
    edtMedicoNombre->addItem(name);
    QStringList list = ListaMedicosPreferencias();
    list.append(name);
    GuardarListaMedicos(list);
}

void TFormPacienteFicha::editarMedicos()
{
    const QString text = edtMedicoNombre->currentText();
    ShowDlgMedicos(this);
    edtMedicoNombre->clear();
    edtMedicoNombre->addItems(MedicosOrdenados(ListaMedicosPreferencias()));
    edtMedicoNombre->setCurrentText(text);
}

bool TFormPacienteFicha::guardarAntesDe()
{
    // Letters and the printed record are made by a pharmacist, from what
    // is stored: the record is checked and saved first.
    if (!m_ctrl || !DM)
        return false;
    if (!DM->Usuario_isAdmin()) {
        MensajeAviso(Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"), QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")));
        return false;
    }
    return ValidarYGuardar();
}

bool TFormPacienteFicha::editarFoto()
{
    if (!m_ctrl)
        return false;
    const QString caption = QStringLiteral("FOTO");
    const QString filter = QStringLiteral("JPG files (*.jpg *.JPG *.jpeg);;BMP files (*.bmp *.BMP)");
    const QString source = elegirFichero ? elegirFichero(caption, filter) : QFileDialog::getOpenFileName(this, caption, QString(), filter);
    if (source.isEmpty())
        return false;
    QString error;
    const QString photo = GuardarFotoElegida(m_ctrl->carpeta(), source, &error);
    if (photo.isEmpty()) {
        // Nothing changed: the photo there stays.
        MensajeError(error);
        return false;
    }
    mostrarFoto(photo);
    m_ctrl->fotoCambiada(true);
    return true;
}

void TFormPacienteFicha::borrarFoto()
{
    if (!m_ctrl)
        return;
    BorrarFotoPaciente(m_ctrl->carpeta());
    ImgFoto->clear();
    m_ctrl->fotoCambiada(false);
}

void TFormPacienteFicha::cargarDocumentos()
{
    ListBox1->clear();
    if (m_ctrl)
        ListBox1->addItems(DocumentosPaciente(m_ctrl->carpeta()));
}

void TFormPacienteFicha::cargarPlantillas()
{
    CBPlantillas->clear();
    const bool activas = Preferences && Preferences->iCarta == QLatin1String("1");
    Label4->setText(activas ? QStringLiteral("IMPRIMIR") : Lng(QStringLiteral("STR_OPCION_NO_ACTIVADA"), QStringLiteral("OPCION NO ACTIVA")));
    Label4->setEnabled(activas);
    CBPlantillas->setEnabled(activas);
    if (activas)
        CBPlantillas->addItems(PlantillasCarta(Preferences->PConsentimiento));
}

bool TFormPacienteFicha::insertarDocumento()
{
    if (!m_ctrl)
        return false;
    const QString caption = QStringLiteral("DOCUMENTO");
    const QString filter = QStringLiteral("Todos los ficheros (*)");
    const QString source = elegirFichero ? elegirFichero(caption, filter) : QFileDialog::getOpenFileName(this, caption, QString(), filter);
    if (source.isEmpty())
        return false;
    QString error;
    InsertarDocumentoResultado r = InsertarDocumento(m_ctrl->carpeta(), source, false, &error);
    if (r == InsertarDocumentoResultado::YaExiste) {
        if (Confirmar(Lng(QStringLiteral("QST_REEMPLAZAR_DOCUMENTO"), QStringLiteral("YA HAY UN DOCUMENTO %1. ¿QUIERE REEMPLAZARLO?"))
                          .arg(QFileInfo(source).fileName()))
            != kAnswerYes)
            return false;
        r = InsertarDocumento(m_ctrl->carpeta(), source, true, &error);
    }
    if (r != InsertarDocumentoResultado::Copiado) {
        MensajeError(error);
        return false;
    }
    cargarDocumentos();
    return true;
}

bool TFormPacienteFicha::borrarDocumento()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!m_ctrl || !item)
        return false;
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_DOCUMENTO"), QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL DOCUMENTO?"))) != kAnswerYes)
        return false;
    if (!BorrarDocumento(m_ctrl->carpeta(), item->text())) {
        MensajeError(Lng(QStringLiteral("ERR_DOCUMENTO_NO_BORRADO"), QStringLiteral("NO SE HA PODIDO BORRAR EL DOCUMENTO %1")).arg(item->text()));
        return false;
    }
    cargarDocumentos();
    return true;
}

void TFormPacienteFicha::mostrarCarta(const MergeResult& r)
{
    if (!r.ok) {
        MensajeError(r.error);
        return;
    }
    if (abrirDocumento)
        abrirDocumento(r.path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(r.path));
}

bool TFormPacienteFicha::imprimirCarta()
{
    if (CBPlantillas->currentIndex() < 0 || !Preferences || !guardarAntesDe())
        return false;
    const QString plantilla = QDir(Preferences->PConsentimiento).filePath(NombreFicheroSeguro(CBPlantillas->currentText()));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MergeResult r = CartaPaciente(patientsDm(), m_ctrl->idPaciente(), plantilla, m_ctrl->carpeta(), Preferences->iSaveCarta == 1);
    QApplication::restoreOverrideCursor();
    mostrarCarta(r);
    cargarDocumentos();
    return r.ok;
}

bool TFormPacienteFicha::cartaConsentimiento()
{
    if (CodAgruEsp->currentIndex() < 0 || !guardarAntesDe())
        return false;
    // The legal representative signs when there is one.
    const int tipo = entries().text(QStringLiteral("RespMediNombre")).trimmed().isEmpty() ? 1 : 2;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MergeResult r = CartasConsentimiento(patientsDm(), tipo, codeOf(CodAgruEsp, m_agruEsp).toInt(), m_ctrl->idPaciente(),
                                               m_ctrl->carpeta(), traerPlantilla);
    QApplication::restoreOverrideCursor();
    mostrarCarta(r);
    cargarDocumentos();
    PageControl->setCurrentWidget(findChild<QWidget*>(QStringLiteral("TSDocumentacion")));
    return r.ok;
}

bool TFormPacienteFicha::imprimirFicha()
{
    if (!guardarAntesDe())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const labels::Document doc = ImprimirFichaPacienteGuardado(patientsDm(), m_ctrl->idPaciente());
    QApplication::restoreOverrideCursor();
    return mostrarDocumento(doc, documentViewer);
}

bool TFormPacienteFicha::invitar()
{
    if (!m_ctrl)
        return false;
    if (!m_invitacion) {
        QPointer<TFormPacienteFicha> self(this);
        WebInvitation::Calls calls;
        // The stored take times, alarm and serial go with the loads.
        const auto stored = [self](const char* column) {
            return self && self->m_ctrl ? rowValue(self->m_ctrl->storedRow(), QLatin1String(column)).toString() : QString();
        };
        calls.invitar = [self](const QString& telefono, const WebInvitation::Answer& done) {
            if (self)
                InvitarUsuarioWebAsync(self, self->m_ctrl->idPaciente(), telefono, [done](int r, QString e) { done(r, e); });
        };
        calls.syncCargas = [self, stored](const WebInvitation::Answer& done) {
            if (self)
                SyncCargasPacienteAsync(self, self->m_ctrl->idPaciente(), stored("HORASDOSIS"), stored("Talarma"), stored("DeviceSerial"),
                                        [done](int r, QString e) { done(r, e); });
        };
        calls.syncRecarga = [self, stored](const WebInvitation::Answer& done) {
            if (self)
                SyncCargaRecargaAsync(self, self->m_ctrl->idPaciente(), stored("HORASDOSIS"), stored("Talarma"), stored("DeviceSerial"),
                                      [done](int r, QString e) { done(r, e); });
        };
        m_invitacion = std::make_unique<WebInvitation>(calls, [self](WebInvitation::Outcome o, const QString& telefono, const QString& m) {
            if (!self)
                return;
            self->BInvitar->setEnabled(true);
            if (o == WebInvitation::Outcome::Invited) {
                ++self->m_lecturaTelefonos;
                if (!self->m_telefonos.contains(telefono)) {
                    self->m_telefonos << telefono;
                    SeguimientoPaciente s;
                    s.numeroTelefono = telefono;
                    self->anadirTelefono(s);
                }
                MensajeAviso(m);
                return;
            }
            if (o == WebInvitation::Outcome::Refused && !TelefonoWebValido(telefono))
                self->telefonoPaciWEB->setFocus();
            MensajeError(m);
        });
    }
    const bool started = m_invitacion->invitar(CheckPacienteWeb->isChecked(), telefonoPaciWEB->text());
    if (started)
        BInvitar->setEnabled(false);
    return started;
}

void TFormPacienteFicha::mostrarWeb(bool activo)
{
    // The take times, the invitation, the alarm and the subscribed phones
    // belong to a patient enrolled in the cloud.
    for (const char* name : {"LHorasTomasWEB", "DBGrid1", "LTelefonoPaciWEB", "telefonoPaciWEB", "BInvitar", "LEdit1",
                             "Edit1", "LDBGrid2", "DBGrid2", "Button3"})
        if (auto* w = findChild<QWidget*>(QLatin1String(name)))
            w->setVisible(activo);
}

void TFormPacienteFicha::mostrarTelefonos(const QList<SeguimientoPaciente>& seguimientos)
{
    DBGrid2->setRowCount(0);
    for (const SeguimientoPaciente& s : seguimientos)
        anadirTelefono(s);
}

void TFormPacienteFicha::anadirTelefono(const SeguimientoPaciente& s)
{
    const int row = DBGrid2->rowCount();
    DBGrid2->insertRow(row);
    DBGrid2->setItem(row, 0, new QTableWidgetItem(s.numeroTelefono));
    DBGrid2->setItem(row, 1, new QTableWidgetItem(s.alias));
    int column = 2;
    for (bool flag : {s.activo, s.esPaciente, s.seguimientoInforme, s.seguimientoToma}) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(flag ? Qt::Checked : Qt::Unchecked);
        item->setText(flag ? QStringLiteral("SI") : QStringLiteral("NO"));
        DBGrid2->setItem(row, column++, item);
    }
}

bool TFormPacienteFicha::borrarTelefono()
{
    const int row = DBGrid2->currentRow();
    if (row < 0 || !DBGrid2->item(row, 0) || !m_ctrl)
        return false;
    if (!DM || !DM->Usuario_isAdmin()) {
        MensajeAviso(Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"), QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")));
        return false;
    }
    if (Confirmar(Lng(QStringLiteral("QST_DYNA_ELIMINAR_TOMA"), QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR LA TOMA?")))
        != kAnswerYes)
        return false;
    const QString telefono = DBGrid2->item(row, 0)->text();
    // The cloud is not told: the phone and the patient are shown, and the
    // number leaves the record when it is saved.
    AvisoBajaTelefonoWeb(telefono, m_ctrl->idPaciente());
    ++m_lecturaTelefonos;
    DBGrid2->removeRow(row);
    m_telefonos.removeAll(telefono);
    return true;
}

bool TFormPacienteFicha::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtMedicoNombre->lineEdit()) {
        if (event->type() == QEvent::FocusOut && !m_loading)
            medicoSalido();
        else if (event->type() == QEvent::MouseButtonDblClick) {
            editarMedicos();
            return true;
        }
    }
    return TQorvForm::eventFilter(watched, event);
}

void TFormPacienteFicha::changeEvent(QEvent* event)
{
    TQorvForm::changeEvent(event);
    // The hosted record follows its patient when its window becomes active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !IDPaciCode.isEmpty() && DM)
        DM->Paciente_SelByID(IDPaciCode);
}

namespace {

// The record's own window: Escape and the close button leave as SALIR
// does, asking before what was typed is lost; CANCELAR discards.
class FichaWindow : public QDialog {
public:
    FichaWindow(QWidget* parent, TFormPacienteFicha* form) : QDialog(parent), m_form(form) {}
    void discard() { QDialog::reject(); }
    void reject() override
    {
        if (!m_form || !m_form->hayCambiosSinGuardar()) {
            QDialog::reject();
            return;
        }
        switch (m_form->decidirSalida()) {
        case TFormPacienteFicha::Salida::Guardada: accept(); break;
        case TFormPacienteFicha::Salida::Descartada: QDialog::reject(); break;
        case TFormPacienteFicha::Salida::Seguir: break;
        }
    }

private:
    QPointer<TFormPacienteFicha> m_form;
};

// The record in a window of its own: the patient's number when it was
// accepted, 0 otherwise. The form is freed with its window.
int runModal(TFormPacienteFicha* form, QWidget* parent)
{
    FichaWindow dlg(parent ? parent : FCargasFichero(), form);
    dlg.setObjectName(QStringLiteral("DlgFichaPaciente"));
    dlg.setWindowTitle(form->windowTitle());
    auto* l = new QVBoxLayout(&dlg);
    l->setContentsMargins(0, 0, 0, 0);
    form->setParent(&dlg);
    form->ModalOpen = true;
    l->addWidget(form);
    form->onAccepted = [&dlg] { dlg.accept(); };
    form->onCancelled = [&dlg] { dlg.discard(); };
    dlg.resize(1000, 720);
    if (dlg.exec() != QDialog::Accepted)
        return 0;
    return form->controller() ? form->controller()->idPaciente() : 0;
}

} // namespace

int AbrirFichaPacienteNueva(QWidget* parent)
{
    auto* form = new TFormPacienteFicha;
    form->ModalOpen = true;
    form->abrirNuevo();
    return runModal(form, parent);
}

bool AbrirFichaPaciente(int idPaciente, QWidget* parent)
{
    auto* form = new TFormPacienteFicha;
    form->ModalOpen = true;
    if (!form->abrirPaciente(idPaciente)) {
        delete form;
        return false;
    }
    form->setWindowTitle(Lng(QStringLiteral("CAPTION_EDITAR_PACIETE"), QStringLiteral("EDITAR PACIENTE")));
    return runModal(form, parent) != 0;
}

TFormPacienteFicha* MostrarFichaPaciente()
{
    if (!DM || !DM->Paciente())
        return nullptr;
    auto* form = AbrirFormulario<TFormPacienteFicha>(FCargasFichero(), 0);
    form->embed(false);
    form->abrirPaciente(DM->Paciente()->id);
    form->setWindowTitle(Lng(QStringLiteral("CAPTION_FICHA_PACIENTE"), QStringLiteral("FICHA PACIENTE")));
    form->LTitulo->setText(form->windowTitle());
    return form;
}

} // namespace qorv
