#include "fBrisko.h"
#include "ui_fBrisko.h"

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent), ui(new Ui::TfrmMain) { ui->setupUi(this); }

TfrmMain::~TfrmMain() { delete ui; }
