// The lot editor's window: building it from a 60-column template against a plain tree view
// of 60 columns, and opening a drop-down of 20,000 items against the bare list request.
#include "bench.h"

#include "bid_editing/template_fixture.h"
#include "bid_editing/uni_form.h"
#include "bid_editing/uni_form_editors.h"
#include "server/data_Unit.h"
#include "support/scripted_http_server.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace bench {

namespace {

constexpr int Columns = 60;
constexpr int ListPairs = 20'000;

// Every editor kind in turn, about a third hidden, widths given or left open.
server::DataSet wideTemplate()
{
    QStringList names;
    for (int i = 1; i <= Columns; ++i)
        names << u"FIELD_%1"_s.arg(i);
    names[0] = u"NAME_GOOD"_s;
    names[1] = u"CODE_GOOD"_s;
    QList<testfixture::TemplateRow> rows = testfixture::plainRows(names);
    for (int i = 0; i < Columns; ++i) {
        testfixture::TemplateRow &row = rows[i];
        row.header = u"Заголовок поля номер %1 с переносом"_s.arg(i + 1);
        row.editorType = i % 12;
        row.visibility = i % 3 == 2 ? 0 : 1;
        if (i % 2 == 0)
            row.width = 80 + i;
        if (row.editorType == 3)
            row.editMask = u"(19|20)\\d\\d"_s;
        row.fieldDeps = i > 2 && i % 4 == 0 ? 2 : 0;
    }
    rows[0].editorType = 1;
    rows[0].dictNumber = 71;
    return testfixture::templateDataSet(rows);
}

QByteArray listAnswer()
{
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>)"
                     R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
                     R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                     R"(xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body>)"
                     R"(<NS1:GetNsiData2Response xmlns:NS1="urn:marl_LoaderIntf-Imarl_Loader"><return href="#1"/>)"
                     R"(<sRezult xsi:type="xsd:string"></sRezult></NS1:GetNsiData2Response>)";
    xml += "<SOAP-ENC:Array id=\"1\" SOAP-ENC:root=\"0\" SOAP-ENC:arrayType=\"xsd:string[" + QByteArray::number(2 * ListPairs)
        + "]\">";
    const QByteArray name = u"Прокат листовой горячекатаный, марка стали "_s.toUtf8();
    for (int i = 0; i < ListPairs; ++i) {
        xml += "<item xsi:type=\"xsd:string\">" + name + QByteArray::number(i) + "</item>";
        xml += "<item xsi:type=\"xsd:string\">" + QByteArray::number(100'000 + i) + "</item>";
    }
    xml += "</SOAP-ENC:Array></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return xml;
}

} // namespace

void editorBuild()
{
    server::Tdata_Mod data;
    bid_editing::FixedWorkspaceContext context;
    context.goodsGroup = 28;
    server::DataSet templ = wideTemplate();
    constexpr int Runs = 15;

    const double ours = medianSeconds(Runs, [&] {
        bid_editing::TUniForm form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28));
        form.resize(1200, 500);
        form.show();
        QApplication::processEvents();
        keep(form.cxTreeList1->header()->length());
    });
    const double base = medianSeconds(Runs, [&] {
        QStandardItemModel model(0, Columns);
        for (int i = 0; i < Columns; ++i)
            model.setHeaderData(i, Qt::Horizontal, u"Заголовок поля номер %1 с переносом"_s.arg(i + 1));
        QTreeView view;
        view.setModel(&model);
        for (int i = 0; i < Columns; ++i) {
            view.setColumnWidth(i, 80 + i);
            view.setColumnHidden(i, i % 3 == 2);
        }
        view.resize(1200, 500);
        view.show();
        QApplication::processEvents();
        keep(view.header()->length());
    });
    printFigure("editor-build", "editor", ours * 1000, "ms");
    printRatio("editor-build", ours / base, 3.0);
}

void dropdownOpen()
{
    testsupport::ScriptedHttpServer server;
    if (!server.listen())
        qFatal("no loopback server");
    server.setDefaultResponse(testsupport::ScriptedResponse::xml(listAnswer()));
    server::Tdata_Mod data;
    data.setApplicationServer(u"http://127.0.0.1:%1"_s.arg(server.port()));
    bid_editing::FixedWorkspaceContext context;
    context.goodsGroup = 28;
    server::DataSet templ = wideTemplate();
    bid_editing::TUniForm form(data, context, 28, 1, bid_editing::BuildColumns(templ, 28));
    form.resize(1200, 500);
    form.show();
    const QModelIndex lot = form.addNode();
    constexpr int Runs = 7;

    const double ours = medianSeconds(Runs, [&] {
        QTreeView *tree = form.cxTreeList1;
        tree->setCurrentIndex(lot);
        tree->edit(lot);
        auto *combo = qobject_cast<bid_editing::DropDownEditor *>(tree->indexWidget(lot));
        if (!combo || combo->count() != ListPairs)
            qFatal("the drop-down did not open with its list");
        while (!combo->view()->isVisible())
            QApplication::processEvents();
        combo->hidePopup();
        tree->closePersistentEditor(lot);
        tree->setCurrentIndex(lot.siblingAtColumn(2));
        QApplication::processEvents();
    });
    const double base = medianSeconds(Runs, [&] {
        QString rezult;
        const QStringList list =
            data.loader()->GetNsiData2(28, 0, 1, 28, u"71"_s, 2 * Columns, QStringList(2 * Columns), rezult);
        if (list.size() != 2 * ListPairs)
            qFatal("the list has %lld strings", qlonglong(list.size()));
        keep(list);
    });
    printFigure("dropdown-open", "open", ours * 1000, "ms");
    printRatio("dropdown-open", ours / base, 1.5);
}

} // namespace bench
