-- Turns a provisioned benchmark database into one whose import tables keep
-- no row: the server still receives, checks and converts every COPY row, but
-- stores nothing, so the import's own memory can be measured on folders
-- larger than the disk could hold. Its rate is not the import's.
--   psql -d velmarn_bench_... -f bench/import_folder/discard_rows.sql
CREATE OR REPLACE FUNCTION bench_discard_row() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  RETURN NULL;
END $$;
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['hands', 'players', 'actions', 'showdown', 'summary', 'pnl', 'boards',
                           'hole_cards', 'hand_histories', 'hand_action_flags',
                           'board_type_extended', 'action_transitions'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS bench_discard ON %I', t);
    EXECUTE format('CREATE TRIGGER bench_discard BEFORE INSERT ON %I '
                   'FOR EACH ROW EXECUTE FUNCTION bench_discard_row()', t);
  END LOOP;
END $$;
