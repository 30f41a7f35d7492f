ALTER TABLE profiles ADD COLUMN disk_capacity_bytes INTEGER;
ALTER TABLE profiles ADD COLUMN stats_range_days INTEGER NOT NULL DEFAULT 30;
