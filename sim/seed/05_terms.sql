-- Payment-term volumes and moments, delivery bases and delivery periods, deposits.

INSERT INTO payment_volume (id_volume, volume_desc) VALUES
    (1, 'партии товара'),
    (2, 'каждой партии товара'),
    (3, 'всего объема лота');

-- Words in the texts steer the payment-terms editor: "начала" makes the period read
-- "за N дней до ...", "числа" hides the kind of days, "указанную" asks for a fixed date,
-- "до" in a deferral moment puts the period after it.
INSERT INTO payment_moment (id_moment, moment, deferral, kinds, sort) VALUES
    (1, 'с даты регистрации биржевой сделки', 0, '12', 1),
    (2, 'до начала отгрузки товара', 0, '12', 2),
    (3, 'до числа месяца, предшествующего месяцу поставки', 0, '1', 3),
    (4, 'на указанную дату', 0, '12', 4),
    (11, 'с даты поставки товара', 1, '23', 1),
    (12, 'с даты подписания товарно-транспортной накладной', 1, '23', 2),
    (13, 'до числа месяца, следующего за месяцем поставки', 1, '23', 3),
    (14, 'на указанную дату', 1, '23', 4);

-- Basis 3 enables the start date and period 20 both dates; a basis with "-" asks only
-- for the end date.
INSERT INTO deliv_method (id_deliv_method, name_deliv_method, sort) VALUES
    (1, 'с даты регистрации биржевой сделки', 1),
    (2, 'с даты поступления денежных средств на счет продавца', 2),
    (3, 'с даты начала поставки', 3),
    (4, 'Срок - не позднее указанной даты', 4);

INSERT INTO deliv_term (id_term, id_deliv_method, term, sort) VALUES
    (1, 1, 'в течение 10 календарных дней', 1),
    (2, 1, 'в течение 30 календарных дней', 2),
    (3, 1, 'в течение 60 календарных дней', 3),
    (4, 2, 'в течение 5 банковских дней', 1),
    (5, 2, 'в течение 15 календарных дней', 2),
    (20, 3, 'в период поставки', 1),
    (21, 3, 'партиями ежемесячно', 2),
    (30, 4, 'единовременно', 1);

-- Session 512 and 514 require deposits (in BYN); 513 and 515 do not.
INSERT INTO deposit_rule (id_session, min_deposit, percent, code_currency) VALUES
    (512, 1000, 5, 933),
    (514, 500, 3, 933);

INSERT INTO deposit_account (id_firm, id_session, paid) VALUES
    (1001, 512, 25000),
    (1002, 512, 2000),
    (2001, 512, 6000),
    (2002, 512, 0),
    (1001, 514, 3000),
    (1002, 514, 1500),
    (2001, 514, 800),
    (2002, 514, 2500);
