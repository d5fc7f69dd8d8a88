"""Widgets that show the framework's objects."""
