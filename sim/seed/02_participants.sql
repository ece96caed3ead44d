-- Sessions, firms, traders, broker clients, agreements and branches.

INSERT INTO session_stage (id_session_stage, name_session_stage, accepts_bids) VALUES
    (1, 'Прием заявок', 1),
    (2, 'Проведение торгов', 0),
    (3, 'Торги завершены', 0);

-- Current sessions start a week (or two) after the state was seeded, so that dates typed
-- in the editor around today are valid; archived ones lie in the past.
INSERT INTO trade_session (id_session, name_session, time_begin, cur_date, id_type_market,
                           id_session_stage, id_session_type, archived) VALUES
    (512, 'Торги металлопрокатом с формульным ценообразованием',
     strftime('%d.%m.%Y 10:00', 'now', 'localtime', '+7 days'), strftime('%d.%m.%Y', 'now', 'localtime'), 1, 1, 12, 0),
    (513, 'Торги лесо- и пиломатериалами (экспорт)',
     strftime('%d.%m.%Y 11:00', 'now', 'localtime', '+8 days'), strftime('%d.%m.%Y', 'now', 'localtime'), 1, 1, 10, 0),
    (514, 'Торги сельскохозяйственной продукцией',
     strftime('%d.%m.%Y 10:30', 'now', 'localtime', '+14 days'), strftime('%d.%m.%Y', 'now', 'localtime'), 2, 1, 11, 0),
    (515, 'Торги химической продукцией',
     strftime('%d.%m.%Y 09:30', 'now', 'localtime'), strftime('%d.%m.%Y', 'now', 'localtime'), 1, 2, 10, 0),
    (498, 'Торги металлопрокатом с формульным ценообразованием',
     strftime('%d.%m.%Y 10:00', 'now', 'localtime', '-62 days'), strftime('%d.%m.%Y', 'now', 'localtime', '-62 days'), 1, 3, 12, 1),
    (501, 'Торги лесо- и пиломатериалами (экспорт)',
     strftime('%d.%m.%Y 11:00', 'now', 'localtime', '-41 days'), strftime('%d.%m.%Y', 'now', 'localtime', '-41 days'), 1, 3, 10, 1),
    (505, 'Торги сельскохозяйственной продукцией',
     strftime('%d.%m.%Y 10:30', 'now', 'localtime', '-20 days'), strftime('%d.%m.%Y', 'now', 'localtime', '-20 days'), 2, 3, 11, 1);

INSERT INTO firm (id_firm, name_sh, name_full, reg_number, id_firm_type) VALUES
    (1001, 'ОАО «Металлург»', 'Открытое акционерное общество «Металлург»', '1001017', 1),
    (1002, 'ООО «БрокерИнвест»', 'Общество с ограниченной ответственностью «БрокерИнвест»', '1002045', 2),
    (1003, 'ОАО «Стальпром»', 'Открытое акционерное общество «Стальпром»', '1003020', 1),
    (1004, 'ООО «ЛесИмпорт»', 'Общество с ограниченной ответственностью «ЛесИмпорт»', '1004021', 1),
    (1005, 'СООО «Агрохим»', 'Совместное общество с ограниченной ответственностью «Агрохим»', '1005033', 1),
    (2001, 'ЗАО «Лесторг»', 'Закрытое акционерное общество «Лесторг»', '2001112', 3),
    (2002, 'ООО «АгроЭкспорт»', 'Общество с ограниченной ответственностью «АгроЭкспорт»', '2002113', 3),
    (2003, 'ИП Ковалёв А. В.', 'Индивидуальный предприниматель Ковалёв Андрей Викторович', '2003114', 3);

-- Password logins: ivanov with "demo", petrov (the broker's trader) with "пароль"; the
-- others sign in only with a certificate.
INSERT INTO trader (id_trader, id_firm, fio, trader_reg_num, login, password_md5, id_role) VALUES
    (17, 1001, 'Иванов Иван Иванович', 'ТР-0017', 'ivanov', 'FE01CE2A7FBAC8FAFAED7C982A04E229', 1),
    (18, 1001, 'Петрова Анна Сергеевна', 'ТР-0018', 'petrova', NULL, 1),
    (25, 1002, 'Сидоров Павел Николаевич', 'ТР-0025', 'petrov', '749789E4982B0C563F6729AAC100A614', 2),
    (31, 1003, 'Кузнецов Олег Викторович', 'ТР-0031', 'kuznetsov', NULL, 1),
    (32, 1004, 'Смирнова Елена Павловна', 'ТР-0032', 'smirnova', NULL, 1),
    (33, 1005, 'Новиков Дмитрий Андреевич', 'ТР-0033', 'novikov', NULL, 1);

-- The demo trader's key is set from the command line at every start; these stay fixed.
INSERT INTO session_key (session_key, id_trader) VALUES
    ('sim-key-trader-18', 18),
    ('sim-key-trader-25', 25);

INSERT INTO broker_client (id_broker_firm, id_client_firm) VALUES
    (1002, 2001), (1002, 2002), (1002, 2003);

-- 2001 has a commission agreement, 2002 both kinds, 2003 none.
INSERT INTO agreement (id_agreement, id_broker_firm, id_client_firm, id_docum_inventory, number) VALUES
    (1, 1002, 2001, 20, 'К-15/2024'),
    (2, 1002, 2002, 20, 'К-22/2024'),
    (3, 1002, 2002, 21, 'П-07/2025');

INSERT INTO firm_branch (id_firm_branch, id_firm, name_short, reg_number) VALUES
    (101, 1001, 'Филиал «Гомельский»', '1001101'),
    (102, 1001, 'Филиал «Брестский»', '1001102'),
    (201, 2001, 'ОП «Лесторг-Витебск»', '2001201');

-- A second broker whose clients cover the other shapes: 2004 has an older six-character
-- number and one agency agreement, 2005 both kinds of agreement and two branches.
INSERT INTO firm (id_firm, name_sh, name_full, reg_number, id_firm_type) VALUES
    (1006, 'ООО «ТоргКонсалт»', 'Общество с ограниченной ответственностью «ТоргКонсалт»', '1006051', 2),
    (2004, 'ЧУП «Полесье»', 'Частное унитарное предприятие «Полесье»', '200415', 3),
    (2005, 'ООО «Двина-Агро»', 'Общество с ограниченной ответственностью «Двина-Агро»', '2005116', 3);

INSERT INTO trader (id_trader, id_firm, fio, trader_reg_num, login) VALUES
    (26, 1006, 'Лебедев Игорь Михайлович', 'ТР-0026', 'lebedev');

INSERT INTO broker_client (id_broker_firm, id_client_firm) VALUES
    (1006, 2004), (1006, 2005);

INSERT INTO agreement (id_agreement, id_broker_firm, id_client_firm, id_docum_inventory, number) VALUES
    (4, 1006, 2004, 21, 'П-11/2025'),
    (5, 1006, 2005, 20, 'К-31/2025'),
    (6, 1006, 2005, 21, 'П-12/2025');

INSERT INTO firm_branch (id_firm_branch, id_firm, name_short, reg_number) VALUES
    (205, 2005, 'Филиал «Полоцкий»', '2005205'),
    (206, 2005, 'Филиал «Оршанский»', '2005206');
