# wizard: targets are added here.
