#include "shell/main.h"

#include <QLabel>

using namespace Qt::Literals::StringLiterals;

namespace shell {

Tmain_Form::Tmain_Form(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(u"main_Form"_s);
    setWindowTitle(u"Торги с применением формульного ценообразования. Подача заявок"_s);
    setMinimumSize(1024, 768);
    auto *placeholder = new QLabel(u"Нет подключения к серверу торговой системы"_s, this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

} // namespace shell
