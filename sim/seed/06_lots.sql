-- Bids already in the trading system: every current and archived session gets lots of
-- several traders (the demo trader 17 among them), some with sub-lots, some rejected.
-- Each lot is described in a few numbers below and expanded into the values of every
-- field of its goods group's template, computed the way the bid editor computes them.

CREATE TEMP TABLE seed_payment (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL,
    deliveries INTEGER, prepayment INTEGER, prepayment_term INTEGER, prepayment_moment INTEGER,
    prepayment_day INTEGER, deferred_1 INTEGER, deferred_term_1 INTEGER, deferred_moment INTEGER,
    deferred_day INTEGER, prepayment_date TEXT, deferred_date TEXT
);

INSERT INTO seed_payment VALUES
    (1, 'Предоплата 100% партии товара в течение 5 банковских дней с даты регистрации биржевой сделки',
     1, 100, 5, 1, 1, 0, NULL, NULL, NULL, '', ''),
    (2, 'Предоплата 30% партии товара за 3 банковских дня до начала отгрузки товара и 70%  в течение 30 банковских дней с даты поставки товара',
     1, 30, 3, 2, 1, 70, 30, 11, 1, '', ''),
    (3, 'Оплата партии товара в течение 45 банковских дней с даты подписания товарно-транспортной накладной',
     1, 0, NULL, NULL, NULL, 100, 45, 12, 1, '', ''),
    (4, 'Предоплата 100% всего объема лота по ' || strftime('%d.%m.%Y', 'now', 'localtime', '+10 days'),
     3, 100, NULL, 4, NULL, 0, NULL, NULL, NULL, strftime('%d.%m.%Y', 'now', 'localtime', '+10 days'), '');

CREATE TEMP TABLE seed_delivery (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL,
    id_deliv_method INTEGER NOT NULL,
    id_term INTEGER NOT NULL,
    date_begin TEXT NOT NULL,
    date_end TEXT NOT NULL
);

INSERT INTO seed_delivery VALUES
    (1, 'в течение 30 календарных дней с даты регистрации биржевой сделки', 1, 2, '', ''),
    (2, 'с ' || strftime('%d.%m.%Y', 'now', 'localtime', '+14 days') || ' по ' || strftime('%d.%m.%Y', 'now', 'localtime', '+44 days'),
     3, 20, strftime('%d.%m.%Y', 'now', 'localtime', '+14 days'), strftime('%d.%m.%Y', 'now', 'localtime', '+44 days')),
    (3, 'в течение 5 банковских дней с даты поступления денежных средств на счет продавца', 2, 4, '', ''),
    (4, 'по ' || strftime('%d.%m.%Y', 'now', 'localtime', '+60 days'), 4, 30, '', strftime('%d.%m.%Y', 'now', 'localtime', '+60 days'));

-- Who submits lot i of a session: slot i mod 6.
CREATE TEMP TABLE seed_slot (
    id_session INTEGER NOT NULL,
    slot INTEGER NOT NULL,
    id_trader INTEGER NOT NULL,
    id_client_firm INTEGER,
    id_firm_branch INTEGER,
    PRIMARY KEY (id_session, slot)
);

INSERT INTO seed_slot VALUES
    (512, 0, 17, NULL, 101), (512, 1, 31, NULL, NULL), (512, 2, 18, NULL, NULL),
    (512, 3, 31, NULL, NULL), (512, 4, 25, 2001, 201), (512, 5, 25, 2002, NULL),
    (513, 0, 32, NULL, NULL), (513, 1, 17, NULL, NULL), (513, 2, 25, 2001, NULL),
    (513, 3, 31, NULL, NULL), (513, 4, 32, NULL, NULL), (513, 5, 18, NULL, 102),
    (514, 0, 33, NULL, NULL), (514, 1, 25, 2002, NULL), (514, 2, 17, NULL, NULL),
    (514, 3, 33, NULL, NULL), (514, 4, 32, NULL, NULL), (514, 5, 31, NULL, NULL),
    (515, 0, 33, NULL, NULL), (515, 1, 31, NULL, NULL), (515, 2, 17, NULL, NULL),
    (515, 3, 33, NULL, NULL), (515, 4, 25, 2001, NULL), (515, 5, 32, NULL, NULL),
    (498, 0, 17, NULL, NULL), (498, 1, 31, NULL, NULL), (498, 2, 18, NULL, NULL),
    (498, 3, 17, NULL, 101), (498, 4, 25, 2001, NULL), (498, 5, 31, NULL, NULL),
    (501, 0, 32, NULL, NULL), (501, 1, 17, NULL, NULL), (501, 2, 25, 2002, NULL),
    (501, 3, 31, NULL, NULL), (501, 4, 18, NULL, NULL), (501, 5, 32, NULL, NULL),
    (505, 0, 33, NULL, NULL), (505, 1, 17, NULL, NULL), (505, 2, 25, 2002, NULL),
    (505, 3, 33, NULL, NULL), (505, 4, 31, NULL, NULL), (505, 5, 18, NULL, NULL);

CREATE TEMP TABLE seed_bid (
    id_good INTEGER PRIMARY KEY,
    add_good INTEGER NOT NULL,
    num_lot TEXT NOT NULL,
    id_session INTEGER NOT NULL,
    id_trader INTEGER NOT NULL,
    id_client_firm INTEGER,
    id_firm_branch INTEGER,
    goods_code INTEGER NOT NULL,
    direction TEXT NOT NULL,
    quantity REAL NOT NULL,
    quota_currency INTEGER NOT NULL,
    quota REAL NOT NULL,
    premium REAL NOT NULL,
    bid_currency INTEGER NOT NULL,
    vat TEXT NOT NULL,
    payment INTEGER NOT NULL,
    delivery INTEGER NOT NULL,
    status INTEGER NOT NULL,
    reason TEXT,
    note TEXT NOT NULL,
    sublots INTEGER NOT NULL
);

WITH RECURSIVE
lot_plan (id_session, grp, cnt, base) AS (
    VALUES (512, 28, 46, 100), (513, 35, 9, 200), (514, 36, 7, 300), (515, 10, 5, 400),
           (498, 28, 14, 500), (501, 35, 6, 600), (505, 36, 6, 700)
),
n (id_session, grp, cnt, base, i) AS (
    SELECT id_session, grp, cnt, base, 1 FROM lot_plan
    UNION ALL
    SELECT id_session, grp, cnt, base, i + 1 FROM n WHERE i < cnt
)
INSERT INTO seed_bid
SELECT n.base + n.i, -1, CAST(n.i AS TEXT), n.id_session, s.id_trader, s.id_client_firm, s.id_firm_branch,
       (SELECT code FROM goods
        WHERE group_code = n.grp AND sort = n.i % (SELECT count(*) FROM goods WHERE group_code = n.grp) + 1),
       CASE WHEN n.i % 7 IN (0, 3, 5) THEN 'продажа' ELSE 'покупка' END,
       CASE n.grp WHEN 28 THEN 20 + (n.i * 37) % 480 WHEN 35 THEN 100 + (n.i * 41) % 900
                  ELSE 50 + (n.i * 23) % 450 END,
       CASE n.grp WHEN 35 THEN 978 ELSE 840 END,
       CASE n.grp WHEN 28 THEN 480 + (n.i * 53) % 380 WHEN 35 THEN 70 + (n.i * 17) % 110
                  WHEN 36 THEN 180 + (n.i * 29) % 240 ELSE 250 + (n.i * 31) % 300 END,
       (n.i * 7) % 11 - 5 + (n.i % 4) * 0.25,
       CASE WHEN n.i % 13 = 0 THEN 974 WHEN n.i % 5 = 0 THEN 933 WHEN n.grp = 35 THEN 978 ELSE 840 END,
       CASE n.i % 4 WHEN 3 THEN 'Без НДС' WHEN 2 THEN '10%' ELSE '20%' END,
       1 + n.i % 4,
       1 + (n.i + 1) % 4,
       CASE WHEN s.id_trader = 17 AND n.i % 18 = 6 THEN 2 ELSE 1 END,
       CASE WHEN s.id_trader = 17 AND n.i % 18 = 6 THEN
                CASE WHEN n.i % 36 = 6 THEN 'Не подтверждено наличие товара на складе продавца'
                     ELSE 'Котировка не соответствует биржевому индикатору' END END,
       CASE WHEN n.i % 5 = 1 THEN 'Отгрузка автотранспортом покупателя' ELSE '' END,
       CASE WHEN n.i % 9 = 4 THEN 2 WHEN n.i % 10 = 7 THEN 1 ELSE 0 END
FROM n JOIN seed_slot s ON s.id_session = n.id_session AND s.slot = n.i % 6;

-- Sub-lots: other goods of the group, a share of the quantity, their own premium.
WITH RECURSIVE k (lot, sub) AS (
    SELECT id_good, 1 FROM seed_bid WHERE sublots > 0
    UNION ALL
    SELECT k.lot, k.sub + 1 FROM k JOIN seed_bid b ON b.id_good = k.lot WHERE k.sub < b.sublots
)
INSERT INTO seed_bid
SELECT 10000 + b.id_good * 10 + k.sub, b.id_good, b.num_lot || '/' || k.sub, b.id_session, b.id_trader,
       b.id_client_firm, b.id_firm_branch,
       (SELECT g2.code FROM goods g1 JOIN goods g2 ON g2.group_code = g1.group_code
        WHERE g1.code = b.goods_code
          AND g2.sort = (g1.sort - 1 + k.sub) % (SELECT count(*) FROM goods g3 WHERE g3.group_code = g1.group_code) + 1),
       b.direction, round(b.quantity / (k.sub + 2)), b.quota_currency, b.quota, b.premium + k.sub * 0.5,
       b.bid_currency, b.vat, b.payment, b.delivery, b.status, b.reason, '', 0
FROM k JOIN seed_bid b ON b.id_good = k.lot;

INSERT INTO lot (id_good, add_good, id_session, id_trader, id_firm, id_client_firm, id_firm_branch,
                 id_stat_group, id_type_market, num_lot, status, reason_rejection, submitted)
SELECT b.id_good, b.add_good, b.id_session, b.id_trader, t.id_firm, b.id_client_firm, b.id_firm_branch,
       g.group_code, s.id_type_market, b.num_lot, b.status, b.reason,
       strftime('%d.%m.%Y %H:%M', 'now', 'localtime', '-' || (b.id_good % 97) || ' hours')
FROM seed_bid b
JOIN trader t ON t.id_trader = b.id_trader
JOIN goods g ON g.code = b.goods_code
JOIN trade_session s ON s.id_session = b.id_session;

INSERT INTO lot_payment (id_good, deliveries, prepayment, prepayment_term, prepayment_moment, prepayment_day,
                         deferred_1, deferred_term_1, deferred_2, deferred_term_2, deferred_moment, deferred_day,
                         prepayment_date, deferred_date)
SELECT b.id_good, p.deliveries, p.prepayment, p.prepayment_term, p.prepayment_moment, p.prepayment_day,
       p.deferred_1, p.deferred_term_1, NULL, NULL, p.deferred_moment, p.deferred_day,
       p.prepayment_date, p.deferred_date
FROM seed_bid b JOIN seed_payment p ON p.id = b.payment
WHERE b.add_good = -1;

-- Prices: P = Pm + Pm * k / 100 (the premium rounded to cents), converted at the
-- currencies' rates when the bid is in another currency; amounts rounded to the bid
-- currency's precision.
WITH
calc AS (
    SELECT b.*, t.fio, f.id_firm, f.name_sh AS firm_name, f.reg_number AS firm_reg,
           cf.name_sh AS client_name, cf.reg_number AS client_reg,
           g.name AS goods_name, g.group_code, g.okrb_code, g.unit, g.unit_code,
           (SELECT id FROM standard WHERE goods_code = g.code ORDER BY id LIMIT 1) AS standard_id,
           (SELECT name FROM standard WHERE goods_code = g.code ORDER BY id LIMIT 1) AS standard_name,
           cq.code_alpha AS quota_alpha, cq.precision AS quota_precision, cq.rate AS quota_rate,
           cb.code_alpha AS bid_alpha, cb.precision AS bid_precision, cb.rate AS bid_rate,
           s.id_type_market,
           CASE b.vat WHEN '20%' THEN 20 WHEN '10%' THEN 10 END AS vat_rate,
           b.quota + round(b.quota * b.premium / 100, 2) AS quota_price,
           (SELECT count(*) FROM seed_bid c WHERE c.add_good = b.id_good) AS sub_count,
           p.text AS payment_text, d.text AS delivery_text, d.id_deliv_method, d.id_term,
           d.date_begin, d.date_end, m.name_deliv_method, dt.term
    FROM seed_bid b
    JOIN trader t ON t.id_trader = b.id_trader
    JOIN firm f ON f.id_firm = t.id_firm
    LEFT JOIN firm cf ON cf.id_firm = b.id_client_firm
    JOIN goods g ON g.code = b.goods_code
    JOIN currency cq ON cq.code_num = b.quota_currency
    JOIN currency cb ON cb.code_num = b.bid_currency
    JOIN trade_session s ON s.id_session = b.id_session
    JOIN seed_payment p ON p.id = b.payment
    JOIN seed_delivery d ON d.id = b.delivery
    JOIN deliv_method m ON m.id_deliv_method = d.id_deliv_method
    JOIN deliv_term dt ON dt.id_term = d.id_term
),
priced AS (
    SELECT c.*,
           CASE WHEN c.quota_currency = c.bid_currency THEN c.quota_price
                ELSE round(c.quota_price * c.quota_rate / c.bid_rate, c.bid_precision) END AS start_price
    FROM calc c
),
amounts AS (
    SELECT p.*, round(p.quantity * p.start_price, p.bid_precision) AS amount FROM priced p
),
taxed AS (
    SELECT a.*, round(a.amount * a.vat_rate / 100, a.bid_precision) AS sum_nds FROM amounts a
),
-- Numbers as the client writes them: shortest form, "," as decimal separator.
texts AS (
    SELECT x.*,
           CASE WHEN x.quantity = CAST(x.quantity AS INTEGER) THEN CAST(CAST(x.quantity AS INTEGER) AS TEXT)
                ELSE replace(CAST(x.quantity AS TEXT), '.', ',') END AS quantity_text,
           CASE WHEN x.quota = CAST(x.quota AS INTEGER) THEN CAST(CAST(x.quota AS INTEGER) AS TEXT)
                ELSE replace(CAST(x.quota AS TEXT), '.', ',') END AS quota_text,
           CASE WHEN x.premium = CAST(x.premium AS INTEGER) THEN CAST(CAST(x.premium AS INTEGER) AS TEXT)
                ELSE replace(CAST(x.premium AS TEXT), '.', ',') END AS premium_text,
           CASE WHEN x.start_price = CAST(x.start_price AS INTEGER) THEN CAST(CAST(x.start_price AS INTEGER) AS TEXT)
                ELSE replace(CAST(x.start_price AS TEXT), '.', ',') END AS price_text,
           CASE WHEN x.amount = CAST(x.amount AS INTEGER) THEN CAST(CAST(x.amount AS INTEGER) AS TEXT)
                ELSE replace(CAST(x.amount AS TEXT), '.', ',') END AS amount_text,
           CASE WHEN x.sum_nds IS NULL THEN ''
                WHEN x.sum_nds = CAST(x.sum_nds AS INTEGER) THEN CAST(CAST(x.sum_nds AS INTEGER) AS TEXT)
                ELSE replace(CAST(x.sum_nds AS TEXT), '.', ',') END AS nds_text,
           CASE WHEN x.amount + ifnull(x.sum_nds, 0) = CAST(x.amount + ifnull(x.sum_nds, 0) AS INTEGER)
                THEN CAST(CAST(x.amount + ifnull(x.sum_nds, 0) AS INTEGER) AS TEXT)
                ELSE replace(CAST(round(x.amount + ifnull(x.sum_nds, 0), x.bid_precision) AS TEXT), '.', ',') END AS total_text
    FROM taxed x
)
INSERT INTO lot_value (id_good, field_number, name, value)
SELECT x.id_good, t.field_number, t.name,
       CASE t.name
           WHEN 'NAME_GOOD' THEN x.goods_name
           WHEN 'CODE_GOOD' THEN CAST(x.goods_code AS TEXT)
           WHEN 'ID_OKRB' THEN x.okrb_code
           WHEN 'STAT_CODE_53' THEN x.okrb_code
           WHEN 'STANDART' THEN ifnull(x.standard_name, '')
           WHEN 'STAT_CODE_STANDART' THEN ifnull(CAST(x.standard_id AS TEXT), '')
           WHEN 'NAME_UNIT' THEN x.unit
           WHEN 'STAT_CODE_UNIT' THEN x.unit_code
           WHEN 'ID_NAPRAV' THEN x.direction
           WHEN 'STAT_CODE_NAPRAV' THEN CASE x.direction WHEN 'покупка' THEN '1' ELSE '2' END
           WHEN 'IS_TRADE_ANALOGUES' THEN CASE x.direction WHEN 'покупка' THEN 'Да' ELSE '' END
           WHEN 'STAT_CODE_ANALOG' THEN CASE x.direction WHEN 'покупка' THEN '1' ELSE '' END
           WHEN 'LOT_VALUE' THEN x.quantity_text
           WHEN 'YEAR_PRODUCTION' THEN strftime('%Y', 'now', 'localtime')
           WHEN 'CODE_VAL_QUOTA' THEN x.quota_alpha
           WHEN 'STAT_CODE_55' THEN CAST(x.quota_currency AS TEXT)
           WHEN 'PRECISION_QUOTA' THEN CAST(x.quota_precision AS TEXT)
           WHEN 'STAT_CODE_PRECISION_QUOTA' THEN CAST(x.quota_precision AS TEXT)
           WHEN 'PRICE_QUOTA' THEN x.quota_text
           WHEN 'START_RATE_BONUS_DISCOUNT' THEN x.premium_text
           WHEN 'VAL_NAME_ENG' THEN x.bid_alpha
           WHEN 'STAT_CODE_13' THEN CAST(x.bid_currency AS TEXT)
           WHEN 'PRECISION' THEN CAST(x.bid_precision AS TEXT)
           WHEN 'STAT_CODE_PRECISION' THEN CAST(x.bid_precision AS TEXT)
           WHEN 'START_PRICE' THEN x.price_text
           WHEN 'price_without_nds' THEN x.amount_text
           WHEN 'ACT' THEN x.vat
           WHEN 'STAT_CODE_16' THEN ifnull(CAST(x.vat_rate AS TEXT), '')
           WHEN 'SUM_NDS' THEN x.nds_text
           WHEN 'price_with_nds' THEN x.total_text
           WHEN 'USL_OPL' THEN x.payment_text
           WHEN 'delivery_period' THEN x.delivery_text
           WHEN 'delivery_method' THEN x.name_deliv_method
           WHEN 'stat_code_50' THEN CAST(x.id_deliv_method AS TEXT)
           WHEN 'stat_term' THEN x.term
           WHEN 'stat_code_49' THEN CAST(x.id_term AS TEXT)
           WHEN 'DELIVERY_DATE_BEGIN' THEN x.date_begin
           WHEN 'DELIVERY_DATE_END' THEN x.date_end
           WHEN 'ADD_INFORMATION' THEN x.note
           WHEN 'IS_SUBLOTS' THEN CASE WHEN x.sub_count > 0 THEN 'True' ELSE 'False' END
           WHEN 'num_lot' THEN x.num_lot
           WHEN 'id_good' THEN CAST(x.id_good AS TEXT)
           WHEN 'name_fclient' THEN ifnull(x.client_name, x.firm_name)
           WHEN 'name_client' THEN ifnull(x.client_reg, x.firm_reg)
           WHEN 'id_session' THEN CAST(x.id_session AS TEXT)
           WHEN 'id_firm_branch' THEN ifnull(CAST(x.id_firm_branch AS TEXT), '')
           WHEN 'name_trader' THEN x.fio
           WHEN 'id_trader' THEN CAST(x.id_trader AS TEXT)
           WHEN 'name_saler' THEN x.firm_name
           WHEN 'id_saler' THEN CAST(x.id_firm AS TEXT)
           WHEN 'id_stat_group' THEN CAST(x.group_code AS TEXT)
           WHEN 'id_type_market' THEN CAST(x.id_type_market AS TEXT)
           ELSE ''
       END
FROM texts x JOIN bid_template t ON t.id_bid_type = x.group_code;

DROP TABLE seed_bid;
DROP TABLE seed_slot;
DROP TABLE seed_delivery;
DROP TABLE seed_payment;
