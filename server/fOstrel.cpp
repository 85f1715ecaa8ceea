#include "fOstrel.h"
#include "ui_fOstrel.h"

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent), ui(new Ui::TfrmMain) { ui->setupUi(this); }

TfrmMain::~TfrmMain() { delete ui; }
