-- The notices service: what the exchange announces to the users of a client application.
-- GetNotices joins the notices of an application in order, one per line; a line break
-- inside a notice would read as two notices, so each text is one line.

CREATE TABLE notice (
    software_id TEXT NOT NULL,               -- the client application's GUID, registry form
    position INTEGER NOT NULL,               -- order on the board, from 1
    text TEXT NOT NULL,
    PRIMARY KEY (software_id, position)
);

INSERT INTO notice VALUES
    ('{SOFTWARE_ID}', 1, 'Уважаемые участники торгов! С 1 декабря торги металлопродукцией проводятся с применением формульного ценообразования.'),
    ('{SOFTWARE_ID}', 2, 'Регламент подачи заявок опубликован на сайте биржи: http://127.0.0.1/docs/reglament.html'),
    ('{SOFTWARE_ID}', 3, 'Профилактические работы на сервере торговой системы: суббота, с 9:00 до 13:00. Подача заявок в это время невозможна.'),
    ('{SOFTWARE_ID}', 4, 'Вопросы по работе программы направляйте в службу поддержки: support@zelm.example или через форму https://support.zelm.example/request');
