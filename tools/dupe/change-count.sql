-- Triggers of the dupe database's DUPES table (after schema.sql; read by the mariadb client,
-- hence the delimiters): every row written, changed or removed counts one change in
-- DUPES_INDEX_STATE, so that a search index built before it is not used. The import tool sets
-- @zembra_dupes_import and counts its import once; then the triggers do nothing, which keeps a
-- load of millions of rows fast.
DELIMITER ;;
CREATE OR REPLACE TRIGGER DUPES_INSERTED AFTER INSERT ON DUPES FOR EACH ROW
    IF @zembra_dupes_import IS NULL THEN
        UPDATE DUPES_INDEX_STATE SET VERSION = VERSION + 1 WHERE ID = 1;
    END IF;;
CREATE OR REPLACE TRIGGER DUPES_UPDATED AFTER UPDATE ON DUPES FOR EACH ROW
    IF @zembra_dupes_import IS NULL THEN
        UPDATE DUPES_INDEX_STATE SET VERSION = VERSION + 1 WHERE ID = 1;
    END IF;;
CREATE OR REPLACE TRIGGER DUPES_DELETED AFTER DELETE ON DUPES FOR EACH ROW
    IF @zembra_dupes_import IS NULL THEN
        UPDATE DUPES_INDEX_STATE SET VERSION = VERSION + 1 WHERE ID = 1;
    END IF;;
DELIMITER ;
