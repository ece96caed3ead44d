-- Bid templates (one row per lot field) and the template of the bids view.
--
-- Layout rules the client depends on:
-- * field 1 is the goods name and field 2 its code: dependent lists are keyed by field 2;
-- * every drop-down is followed by the column that receives its code;
-- * a rolled-up column is followed by the hidden column that keeps the lot's own value;
-- * a code column marked with get_precision '1' makes the editor load the precision
--   column after it and write the answer into it and the one after that;
-- * a submitted lot is sent back as pairs of fields (1-2, 3-4, ...) except the last six,
--   which the client fills from its own context, so the field count is even.
-- Editor kinds: 1 drop-down, 2 text, 3 masked text, 4 label, 5 check box, 6 memo,
-- 7 amount (2 decimals), 8 amount (4 decimals), 9 date, 10 delivery period, 11 payment terms.

INSERT INTO bid_template (id_bid_type, field_number, name_header, name, visibility, field_width, editor_type,
                          readonly, txt_edit_length, edit_mask, field_deps, not_copy, id,
                          count_when_collapsing, get_precision, id_dict_number) VALUES
    (28, 1, 'Наименование товара', 'NAME_GOOD', 1, 220, 1, 0, 0, '', 0, 3, 1001, '', '', 71),
    (28, 2, 'Код товара', 'CODE_GOOD', 0, NULL, 2, 1, 0, '', 0, 2, 1002, '', '', 0),
    (28, 3, 'Код ОКРБ', 'ID_OKRB', 1, 110, 1, 1, 60, '', 2, 2, 1003, '', '', 72),
    (28, 4, '', 'STAT_CODE_53', 0, NULL, 2, 1, 0, '', 0, 2, 1004, '', '', 0),
    (28, 5, 'Стандарт, ТУ', 'STANDART', 1, 130, 1, 1, 100, '', 2, 2, 1005, '', '', 73),
    (28, 6, '', 'STAT_CODE_STANDART', 0, NULL, 2, 1, 0, '', 0, 2, 1006, '', '', 0),
    (28, 7, 'Единица измерения', 'NAME_UNIT', 1, 70, 1, 0, 0, '', 2, 2, 1007, '', '', 74),
    (28, 8, '', 'STAT_CODE_UNIT', 0, NULL, 2, 1, 0, '', 0, 2, 1008, '', '', 0),
    (28, 9, 'Направление', 'ID_NAPRAV', 1, 90, 1, 0, 0, '', 0, 0, 1009, '', '', 75),
    (28, 10, '', 'STAT_CODE_NAPRAV', 0, NULL, 2, 1, 0, '', 0, 0, 1010, '', '', 0),
    (28, 11, 'Допускаются аналоги', 'IS_TRADE_ANALOGUES', 0, 90, 1, 0, 0, '', 0, 0, 1011, '', '', 76),
    (28, 12, '', 'STAT_CODE_ANALOG', 0, NULL, 2, 1, 0, '', 0, 0, 1012, '', '', 0),
    (28, 13, 'Количество', 'LOT_VALUE', 1, 90, 8, 0, 0, '', 0, 2, 1013, '+', '', 0),
    (28, 14, '', 'LOT_VALUE_OWN', 0, NULL, 2, 1, 0, '', 0, 2, 1014, '', '', 0),
    (28, 15, 'Год выпуска', 'YEAR_PRODUCTION', 1, 60, 3, 0, 4, '(19|20)\d\d', 0, 1, 1015, '', '', 0),
    (28, 16, 'Базисный товар', 'BASE_GOOD', 1, 120, 2, 0, 200, '', 0, 2, 1016, '', '', 0),
    (28, 17, 'Валюта котировки', 'CODE_VAL_QUOTA', 1, 80, 1, 0, 0, '', 0, 0, 1017, '', '', 77),
    (28, 18, '', 'STAT_CODE_55', 0, NULL, 2, 1, 0, '', 0, 0, 1018, '', '1', 0),
    (28, 19, 'Точность котировки', 'PRECISION_QUOTA', 0, NULL, 4, 1, 0, '', 0, 0, 1019, '', '', 78),
    (28, 20, '', 'STAT_CODE_PRECISION_QUOTA', 0, NULL, 2, 1, 0, '', 0, 0, 1020, '', '', 0),
    (28, 21, 'Котировка (Рm)', 'PRICE_QUOTA', 1, 100, 7, 0, 0, '', 0, 0, 1021, '', '2', 0),
    (28, 22, 'Премия (+) / скидка (-) k, % от котировки', 'START_RATE_BONUS_DISCOUNT', 1, 100, 7, 0, 0, '', 0, 2, 1022, '', '2', 0),
    (28, 23, 'Валюта заявки', 'VAL_NAME_ENG', 1, 80, 1, 0, 0, '', 0, 0, 1023, '', '', 77),
    (28, 24, '', 'STAT_CODE_13', 0, NULL, 2, 1, 0, '', 0, 0, 1024, '', '1', 0),
    (28, 25, 'Точность', 'PRECISION', 0, NULL, 4, 1, 0, '', 0, 0, 1025, '', '', 79),
    (28, 26, '', 'STAT_CODE_PRECISION', 0, NULL, 2, 1, 0, '', 0, 0, 1026, '', '', 0),
    (28, 27, 'Начальная цена за единицу (Р)', 'START_PRICE', 1, 110, 7, 0, 0, '', 0, 2, 1027, '13*', '2', 0),
    (28, 28, '', 'START_PRICE_OWN', 0, NULL, 2, 1, 0, '', 0, 2, 1028, '', '1', 0),
    (28, 29, 'Стоимость без НДС', 'price_without_nds', 1, 110, 7, 1, 0, '', 0, 2, 1029, '+', '2', 0),
    (28, 30, '', 'PRICE_WITHOUT_NDS_OWN', 0, NULL, 2, 1, 0, '', 0, 2, 1030, '', '', 0),
    (28, 31, 'Ставка НДС', 'ACT', 1, 70, 1, 0, 0, '', 0, 0, 1031, '', '', 80),
    (28, 32, '', 'STAT_CODE_16', 0, NULL, 2, 1, 0, '', 0, 0, 1032, '', '', 0),
    (28, 33, 'Сумма НДС', 'SUM_NDS', 1, 100, 7, 1, 0, '', 0, 2, 1033, '+', '2', 0),
    (28, 34, '', 'SUM_NDS_OWN', 0, NULL, 2, 1, 0, '', 0, 2, 1034, '', '', 0),
    (28, 35, 'Стоимость с НДС', 'price_with_nds', 1, 110, 7, 1, 0, '', 0, 2, 1035, '+', '2', 0),
    (28, 36, '', 'PRICE_WITH_NDS_OWN', 0, NULL, 2, 1, 0, '', 0, 2, 1036, '', '', 0),
    (28, 37, 'Условия оплаты', 'USL_OPL', 1, 220, 11, 0, 1000, '', 0, 0, 1037, '', '', 0),
    (28, 38, 'Срок поставки', 'delivery_period', 1, 200, 10, 0, 500, '', 0, 0, 1038, '', '', 0),
    (28, 39, 'Базис поставки', 'delivery_method', 0, NULL, 2, 1, 0, '', 0, 0, 1039, '', '', 0),
    (28, 40, '', 'stat_code_50', 0, NULL, 2, 1, 0, '', 0, 0, 1040, '', '', 0),
    (28, 41, 'Период поставки', 'stat_term', 0, NULL, 2, 1, 0, '', 0, 0, 1041, '', '', 0),
    (28, 42, '', 'stat_code_49', 0, NULL, 2, 1, 0, '', 0, 0, 1042, '', '', 0),
    (28, 43, 'Дата начала поставки', 'DELIVERY_DATE_BEGIN', 0, NULL, 9, 1, 0, '', 0, 0, 1043, '', '', 0),
    (28, 44, 'Дата окончания поставки', 'DELIVERY_DATE_END', 0, NULL, 9, 1, 0, '', 0, 0, 1044, '', '', 0),
    (28, 45, 'Дополнительная информация', 'ADD_INFORMATION', 1, 250, 6, 0, 0, '', 0, 2, 1045, '', '', 0),
    (28, 46, 'Подлоты', 'IS_SUBLOTS', 1, 60, 5, 0, 0, '', 0, 0, 1046, '', '', 0),
    (28, 47, '№ лота', 'num_lot', 1, 60, 4, 1, 0, '', 0, 0, 1047, '', '', 0),
    (28, 48, '', 'id_good', 0, NULL, 2, 1, 0, '', 0, 0, 1048, '', '', 0),
    (28, 49, 'Клиент брокера', 'name_fclient', 0, NULL, 2, 1, 0, '', 0, 0, 1049, '', '', 0),
    (28, 50, 'Рег. № клиента', 'name_client', 0, NULL, 2, 1, 0, '', 0, 0, 1050, '', '', 0),
    (28, 51, '', 'id_session', 0, NULL, 2, 1, 0, '', 0, 0, 1051, '', '', 0),
    (28, 52, '', 'id_firm_branch', 0, NULL, 2, 1, 0, '', 0, 0, 1052, '', '', 0),
    (28, 53, 'Трейдер', 'name_trader', 0, NULL, 2, 1, 0, '', 0, 0, 1053, '', '', 0),
    (28, 54, '', 'id_trader', 0, NULL, 2, 1, 0, '', 0, 0, 1054, '', '', 0),
    (28, 55, 'Участник', 'name_saler', 0, NULL, 2, 1, 0, '', 0, 0, 1055, '', '', 0),
    (28, 56, '', 'id_saler', 0, NULL, 2, 1, 0, '', 0, 0, 1056, '', '', 0),
    (28, 57, '', 'id_stat_group', 0, NULL, 2, 1, 0, '', 0, 0, 1057, '', '', 0),
    (28, 58, '', 'id_type_market', 0, NULL, 2, 1, 0, '', 0, 0, 1058, '', '', 0);

-- The other goods groups share the layout; only some captions differ.
INSERT INTO bid_template
SELECT g.code, t.field_number,
       CASE
           WHEN g.code = 35 AND t.name = 'LOT_VALUE' THEN 'Объем'
           WHEN g.code = 35 AND t.name = 'YEAR_PRODUCTION' THEN 'Год заготовки'
           WHEN g.code = 36 AND t.name = 'YEAR_PRODUCTION' THEN 'Год урожая'
           WHEN g.code = 36 AND t.name = 'IS_TRADE_ANALOGUES' THEN 'Допускается замена сорта'
           ELSE t.name_header
       END,
       t.name, t.visibility, t.field_width, t.editor_type, t.readonly, t.txt_edit_length, t.edit_mask,
       t.field_deps, t.not_copy, t.id, t.count_when_collapsing, t.get_precision, t.id_dict_number
FROM bid_template t CROSS JOIN goods_group g
WHERE t.id_bid_type = 28 AND g.code <> 28;

-- View template 3. The client builds the filter string from the visible columns by
-- position: from 0 to 3 and from 8 on they are filtered by position, 4 to 7 hold the four
-- columns filtered by key (standard, quotation currency, quotation, premium). Hidden
-- columns come last, and so does the rejection reason, which the client shows only in the
-- rejected-bids choice.
INSERT INTO view_template (id_view_template, column_position, name_header, name, visibility, field_width,
                           name_correspond_field, client_grid_number) VALUES
    (3, 1, '№ лота', 'NUM_LOT', 1, 60, '', 4),
    (3, 2, 'Направление', 'ID_NAPRAV', 1, 80, '', 1),
    (3, 3, 'Наименование товара', 'NAME_GOOD', 1, 200, 'NAME_STAT_GROUP', 4),
    (3, 4, 'Код ОКРБ', 'ID_OKRB', 1, 100, '', 4),
    (3, 5, 'Стандарт, ТУ', 'STANDART', 1, 110, '', 4),
    (3, 6, 'Валюта котировки', 'CODE_VAL_QUOTA', 1, 70, '', 1),
    (3, 7, 'Котировка', 'PRICE_QUOTA', 1, 90, '', 1),
    (3, 8, 'Премия/скидка, %', 'START_RATE_BONUS_DISCOUNT', 1, 80, '', 1),
    (3, 9, 'Количество', 'LOT_VALUE', 1, 80, '', 1),
    (3, 10, 'Ед. изм.', 'NAME_UNIT', 1, 50, '', 1),
    (3, 11, 'Начальная цена', 'START_PRICE', 1, 100, '', 1),
    (3, 12, 'Валюта', 'VAL_NAME_ENG', 1, 60, '', 1),
    (3, 13, 'Сумма НДС', 'SUM_NDS', 1, 90, '', 1),
    (3, 14, 'Стоимость с НДС', 'PRICE_WITH_NDS', 1, 110, '', 1),
    (3, 15, 'Условия оплаты', 'USL_OPL', 1, 200, '', 4),
    (3, 16, 'Срок поставки', 'DELIVERY_PERIOD', 1, 180, '', 4),
    (3, 17, 'Рег. № участника/клиента', 'NAME_CLIENT', 1, 90, '', 4),
    (3, 18, 'Причина отклонения', 'REASON_REJECTION', 1, 200, '', 4),
    (3, 19, 'Товарная группа', 'NAME_STAT_GROUP', 0, NULL, '', 4);
