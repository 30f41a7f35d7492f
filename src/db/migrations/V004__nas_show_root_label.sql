ALTER TABLE nas_connection ADD COLUMN show_root_label INTEGER NOT NULL DEFAULT 0
  CHECK (show_root_label IN (0, 1));
