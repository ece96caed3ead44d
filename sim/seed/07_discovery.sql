-- The discovery service's menus: which connections a client application is offered, and
-- the service base URLs of each, in the order application server, update, login, notices.
-- "{BASE}" stands for this simulator's own address (http://127.0.0.1:PORT), filled in when
-- the service answers, so every URL leads back here. "{SOFTWARE_ID}" is the client's
-- application identifier, put in when the seed runs.

CREATE TABLE discovery_connection (
    software_id TEXT NOT NULL,               -- the client application's GUID, registry form
    menu_id TEXT NOT NULL,                   -- '' is the menu of a client that names none
    position INTEGER NOT NULL,               -- order in the menu, from 1
    caption TEXT NOT NULL,
    urls TEXT NOT NULL,                      -- TAB-separated
    PRIMARY KEY (software_id, menu_id, position)
);

INSERT INTO discovery_connection VALUES
    ('{SOFTWARE_ID}', '', 1, 'Основной сервер ЗЕЛМ',
     '{BASE}	{BASE}/scripts/UpdateSrv.dll	{BASE}/scripts/LoginSrv.dll	{BASE}/scripts/ZELMInfo.dll'),
    ('{SOFTWARE_ID}', '', 2, 'Резервный сервер ЗЕЛМ',
     '{BASE}	{BASE}/scripts/UpdateSrv.dll	{BASE}/scripts/LoginSrv.dll	{BASE}/scripts/ZELMInfo.dll'),
    -- Menu "1": a single connection, taken without a choice.
    ('{SOFTWARE_ID}', '1', 1, 'Основной сервер ЗЕЛМ',
     '{BASE}	{BASE}/scripts/UpdateSrv.dll	{BASE}/scripts/LoginSrv.dll	{BASE}/scripts/ZELMInfo.dll'),
    -- Menu "3": three connections, the third a training copy.
    ('{SOFTWARE_ID}', '3', 1, 'Основной сервер ЗЕЛМ',
     '{BASE}	{BASE}/scripts/UpdateSrv.dll	{BASE}/scripts/LoginSrv.dll	{BASE}/scripts/ZELMInfo.dll'),
    ('{SOFTWARE_ID}', '3', 2, 'Резервный сервер ЗЕЛМ',
     '{BASE}	{BASE}/scripts/UpdateSrv.dll	{BASE}/scripts/LoginSrv.dll	{BASE}/scripts/ZELMInfo.dll'),
    ('{SOFTWARE_ID}', '3', 3, 'Учебный сервер ЗЕЛМ',
     '{BASE}	{BASE}/scripts/UpdateSrv.dll	{BASE}/scripts/LoginSrv.dll	{BASE}/scripts/ZELMInfo.dll');
