#include "fMain.h"
#include "ui_fMain.h"

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent), ui(new Ui::TfrmMain) { ui->setupUi(this); }

TfrmMain::~TfrmMain() { delete ui; }
