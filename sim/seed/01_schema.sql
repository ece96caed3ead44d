-- State of the simulated exchange. Texts are what the exchange's own database holds;
-- dates of sessions are stored as the text the client shows.

CREATE TABLE session_stage (
    id_session_stage INTEGER PRIMARY KEY,
    name_session_stage TEXT NOT NULL,
    accepts_bids INTEGER NOT NULL            -- 1 while bids may be submitted and withdrawn
);

CREATE TABLE trade_session (
    id_session INTEGER PRIMARY KEY,
    name_session TEXT NOT NULL,
    time_begin TEXT NOT NULL,                -- "dd.MM.yyyy HH:mm"
    cur_date TEXT NOT NULL,                  -- exchange date, "dd.MM.yyyy"
    id_type_market INTEGER NOT NULL,
    id_session_stage INTEGER NOT NULL REFERENCES session_stage,
    id_session_type INTEGER NOT NULL,
    archived INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE firm (
    id_firm INTEGER PRIMARY KEY,
    name_sh TEXT NOT NULL,
    name_full TEXT NOT NULL,
    reg_number TEXT NOT NULL UNIQUE,         -- the firm's id followed by three digits
    id_firm_type INTEGER NOT NULL            -- 1 participant, 2 broker, 3 client of a broker
);

CREATE TABLE trader (
    id_trader INTEGER PRIMARY KEY,
    id_firm INTEGER NOT NULL REFERENCES firm,
    fio TEXT NOT NULL,
    trader_reg_num TEXT NOT NULL,
    login TEXT NOT NULL UNIQUE,
    -- MD5 of the password's Windows-1251 bytes, upper-case hex, as the login service
    -- receives it; NULL: the trader has no password login.
    password_md5 TEXT,
    id_role INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE session_key (
    session_key TEXT PRIMARY KEY,
    id_trader INTEGER NOT NULL REFERENCES trader,
    from_login INTEGER NOT NULL DEFAULT 0    -- 1: opened by a login, kept across restarts
);

CREATE TABLE broker_client (
    id_broker_firm INTEGER NOT NULL REFERENCES firm,
    id_client_firm INTEGER NOT NULL REFERENCES firm,
    PRIMARY KEY (id_broker_firm, id_client_firm)
);

CREATE TABLE agreement (
    id_agreement INTEGER PRIMARY KEY,
    id_broker_firm INTEGER NOT NULL REFERENCES firm,
    id_client_firm INTEGER NOT NULL REFERENCES firm,
    id_docum_inventory INTEGER NOT NULL,     -- 20 commission, 21 agency
    number TEXT NOT NULL
);

CREATE TABLE firm_branch (
    id_firm_branch INTEGER PRIMARY KEY,
    id_firm INTEGER NOT NULL REFERENCES firm,
    name_short TEXT NOT NULL,
    reg_number TEXT NOT NULL
);

-- A goods group's code is the bid type of its lots.
CREATE TABLE goods_group (
    code INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    sort INTEGER NOT NULL
);

CREATE TABLE goods_group_market (
    code INTEGER NOT NULL REFERENCES goods_group,
    id_type_market INTEGER NOT NULL,
    PRIMARY KEY (code, id_type_market)
);

CREATE TABLE okrb (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL
);

CREATE TABLE goods (
    code INTEGER PRIMARY KEY,
    group_code INTEGER NOT NULL REFERENCES goods_group,
    name TEXT NOT NULL,
    okrb_code TEXT NOT NULL REFERENCES okrb,
    unit TEXT NOT NULL,
    unit_code TEXT NOT NULL,
    sort INTEGER NOT NULL
);

CREATE TABLE standard (
    id INTEGER PRIMARY KEY,
    goods_code INTEGER NOT NULL REFERENCES goods,
    name TEXT NOT NULL
);

-- Reference lists that depend on nothing: directions, analogues, VAT rates.
CREATE TABLE nsi_item (
    id_dict_number INTEGER NOT NULL,
    sort INTEGER NOT NULL,
    text TEXT NOT NULL,
    code TEXT NOT NULL,
    PRIMARY KEY (id_dict_number, sort)
);

CREATE TABLE currency (
    code_num INTEGER PRIMARY KEY,
    code_alpha TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    precision INTEGER NOT NULL,              -- decimals of amounts in this currency
    rate REAL NOT NULL,                      -- Belarusian roubles (BYN) for one unit
    sort INTEGER NOT NULL
);

CREATE TABLE bid_template (
    id_bid_type INTEGER NOT NULL,
    field_number INTEGER NOT NULL,
    name_header TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL,
    visibility INTEGER NOT NULL,
    field_width INTEGER,
    editor_type INTEGER NOT NULL,
    readonly INTEGER NOT NULL DEFAULT 0,
    txt_edit_length INTEGER NOT NULL DEFAULT 0,
    edit_mask TEXT NOT NULL DEFAULT '',
    field_deps INTEGER NOT NULL DEFAULT 0,
    not_copy INTEGER NOT NULL DEFAULT 0,
    id INTEGER NOT NULL,
    count_when_collapsing TEXT NOT NULL DEFAULT '',
    get_precision TEXT NOT NULL DEFAULT '',
    id_dict_number INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (id_bid_type, field_number)
);

CREATE TABLE view_template (
    id_view_template INTEGER NOT NULL,
    column_position INTEGER NOT NULL,
    name_header TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL,
    visibility INTEGER NOT NULL,
    field_width INTEGER,
    name_correspond_field TEXT NOT NULL DEFAULT '',
    client_grid_number INTEGER NOT NULL,     -- 4: free-text filter
    PRIMARY KEY (id_view_template, column_position)
);

CREATE TABLE payment_volume (
    id_volume INTEGER PRIMARY KEY,
    volume_desc TEXT NOT NULL
);

-- Prepayment moments (deferral 0) and deferral moments (deferral 1); kinds lists the
-- prepayment kinds the moment is offered for: 1 full prepayment, 2 mixed, 3 no prepayment.
CREATE TABLE payment_moment (
    id_moment INTEGER PRIMARY KEY,
    moment TEXT NOT NULL,
    deferral INTEGER NOT NULL,
    kinds TEXT NOT NULL,
    sort INTEGER NOT NULL
);

CREATE TABLE deliv_method (
    id_deliv_method INTEGER PRIMARY KEY,
    name_deliv_method TEXT NOT NULL,
    sort INTEGER NOT NULL
);

CREATE TABLE deliv_term (
    id_term INTEGER PRIMARY KEY,
    id_deliv_method INTEGER NOT NULL REFERENCES deliv_method,
    term TEXT NOT NULL,
    sort INTEGER NOT NULL
);

-- Sessions that require a deposit: at least min_deposit, else percent of the bids' value.
CREATE TABLE deposit_rule (
    id_session INTEGER PRIMARY KEY REFERENCES trade_session,
    min_deposit REAL NOT NULL,
    percent REAL NOT NULL,
    code_currency INTEGER NOT NULL REFERENCES currency
);

CREATE TABLE deposit_account (
    id_firm INTEGER NOT NULL REFERENCES firm,
    id_session INTEGER NOT NULL REFERENCES trade_session,
    paid REAL NOT NULL,
    PRIMARY KEY (id_firm, id_session)
);

-- Submitted lots and sub-lots (add_good = -1 for a lot, else the lot's id_good).
-- Ids are never reused, so that a view still showing a withdrawn lot cannot reach another.
CREATE TABLE lot (
    id_good INTEGER PRIMARY KEY AUTOINCREMENT,
    add_good INTEGER NOT NULL,
    id_session INTEGER NOT NULL REFERENCES trade_session,
    id_trader INTEGER NOT NULL REFERENCES trader,
    id_firm INTEGER NOT NULL REFERENCES firm,
    id_client_firm INTEGER,                  -- a broker's client, else null
    id_firm_branch INTEGER,
    id_stat_group INTEGER NOT NULL,
    id_type_market INTEGER NOT NULL,
    num_lot TEXT NOT NULL,
    status INTEGER NOT NULL,                 -- 1 accepted, 2 rejected by the exchange
    reason_rejection TEXT,
    submitted TEXT NOT NULL
);
CREATE INDEX lot_by_session ON lot (id_session, add_good);

-- One value per template field of a lot row, as the client sent it.
CREATE TABLE lot_value (
    id_good INTEGER NOT NULL REFERENCES lot ON DELETE CASCADE,
    field_number INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (id_good, field_number)
);

CREATE TABLE lot_payment (
    id_good INTEGER PRIMARY KEY REFERENCES lot ON DELETE CASCADE,
    deliveries INTEGER,
    prepayment INTEGER,
    prepayment_term INTEGER,
    prepayment_moment INTEGER,
    prepayment_day INTEGER,
    deferred_1 INTEGER,
    deferred_term_1 INTEGER,
    deferred_2 INTEGER,
    deferred_term_2 INTEGER,
    deferred_moment INTEGER,
    deferred_day INTEGER,
    prepayment_date TEXT,
    deferred_date TEXT
);
